// The export categories editor: named categories, each tied to a Pro Tools output or bus. Every
// edit is saved at once through the export set-up (exportCategories.json); the routes to choose
// from are read from Pro Tools' I/O Setup window with "Refresh I/O".
#pragma once

#include "core/model/export_setup.h"
#include "core/state/notifier.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace mirelo {

class ExportEngine;
class ExportSetupNotifier;
class PstlService;

// The texts "Refresh I/O" ends with.
struct RouteReadMessages {
    static constexpr auto notRunning = "Pro Tools is not running.";
    static constexpr auto noSession = "Open a Pro Tools session to read its routes.";
    static constexpr auto failed = "Could not read Pro Tools I/O Setup.";
    // "Read <n> routes from Pro Tools."
    static QString read(std::size_t count);
};

// Reads the routes of the open session into the export set-up: Pro Tools must answer (3
// rounds) and have a session open. Answers the message for the user; never throws.
QCoro::Task<QString> readRouteOutputs(PstlService& proTools, ExportEngine& engine,
                                      ExportSetupNotifier& exportSetup);

// The category list with a category moved from `from` to the insertion point `to`, counted in
// the list before the move (so dropping below the last row is `to` = size).
std::vector<ExportCategory> withCategoryMoved(std::vector<ExportCategory> categories,
                                              std::size_t from, std::size_t to);

class ExportCategoriesEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr auto title = "Export categories";
    static constexpr auto refreshText = "Refresh I/O";
    static constexpr auto readingText = "Reading I/O…";
    static constexpr auto emptyText = "No categories yet.";
    static constexpr auto addText = "+ Add category";
    static constexpr auto noRoutesText = "No routes read yet";
    static constexpr auto chooseRouteText = "Choose a route…";
    static constexpr int routeMenuWidth = 260;

    // All three must outlive the editor.
    ExportCategoriesEditor(ExportSetupNotifier& exportSetup, PstlService& proTools,
                           ExportEngine& engine, QWidget* parent = nullptr);
    ~ExportCategoriesEditor() override;

    const std::vector<ExportCategory>& draft() const { return draft_; }
    bool isReading() const { return reading_; }
    const QString& lastMessage() const { return lastMessage_; }

    // The edits, each saved at once.
    void addCategory();
    void removeCategory(std::size_t index);
    void renameCategory(std::size_t index, const QString& name);
    void chooseRoute(std::size_t index, const RouteOutput& route);
    void moveCategory(std::size_t from, std::size_t to);

    // "Refresh I/O": ignored while a read runs; shows its message in a notice at the bottom.
    QCoro::Task<void> refreshIo();

    // The text of the row's route field, and its menu (null while no routes were read).
    QString routeFieldText(std::size_t index) const;
    QMenu* openRouteMenu(std::size_t index);

Q_SIGNALS:
    void messageShown(const QString& message);

private:
    void afterEdit();
    void rebuildRows();
    void updateRefreshLink();

    ExportSetupNotifier& exportSetup_;
    PstlService& proTools_;
    ExportEngine& engine_;
    std::vector<ExportCategory> draft_;
    // What the editor last saw of the set-up.
    std::vector<ExportCategory> seen_;
    std::vector<RouteOutput> seenRoutes_;
    bool ownEdit_ = false;
    bool reading_ = false;
    QString lastMessage_;
    QLabel* refreshLink_;
    QVBoxLayout* rows_;
    std::vector<QWidget*> rowWidgets_;
    Subscription subscription_;
};

} // namespace mirelo
