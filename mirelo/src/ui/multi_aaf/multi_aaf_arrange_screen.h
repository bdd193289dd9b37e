// The page on which several AAFs are put on one timeline: the import mode, the frame-rate and
// sample-rate warnings, one row per AAF (drag handle, start timecode, link mode, delete), "Add
// AAF" and the bottom bar. It edits the application's arrangement and hands the arrangement
// on at Next.
#pragma once

#include "core/operations/multi_aaf/multi_aaf_arrange_state.h"
#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "ui/common/buttons.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mirelo {

class AppContext;
class AafRow;
class NotifierBridge;

// What the page asks of the desktop. Each is optional.
struct ArrangeScreenHooks {
    // The system file picker for several AAF files; empty: Qt's own dialog.
    std::function<QStringList()> pickAafs;
    // Opens the settings dialog as from the AAF workflow.
    SettingsBarButton::Opener openSettings;
};

// How a frame rate is written on the page: 25, 23.976, 29.970.
QString formatFps(double fps);

class MultiAafArrangeScreen : public QWidget {
    Q_OBJECT
public:
    MultiAafArrangeScreen(AppContext& context, QStringList initialPaths,
                          ArrangeScreenHooks hooks = {}, QWidget* parent = nullptr,
                          PrintFn print = printToStdout);
    ~MultiAafArrangeScreen() override;

    using QWidget::show;
    // Covers `host`'s window with the page and completes with the arrangement chosen by Next,
    // or none when the page is left by Previous or goes away.
    static QCoro::Task<std::optional<MultiAafArrangeSpec>> show(AppContext& context, QWidget& host,
                                                                QStringList initialPaths,
                                                                ArrangeScreenHooks hooks = {},
                                                                PrintFn print = printToStdout);

    // Reads the AAFs' metadata all at once and adds those that answered; the others are named
    // in the snack bar.
    QCoro::Task<> resolveAndAdd(QStringList paths);
    // The session start of the session open in Pro Tools becomes the arrangement's floor.
    QCoro::Task<> fetchSessionStart();
    // Moves the entry at `oldIndex` so that it ends at `newIndex`.
    void moveEntry(qsizetype oldIndex, qsizetype newIndex);
    void next();
    void cancel();

    bool isBusy() const { return busy_; }
    QString busyMessage() const;
    QString snackText() const;
    bool nextEnabled() const;
    QList<AafRow*> rows() const;
    bool finished() const { return finished_; }
    const std::optional<MultiAafArrangeSpec>& result() const { return result_; }

Q_SIGNALS:
    void closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<std::optional<Json>> fetchCounted(QString path, std::shared_ptr<int> answered,
                                                  qsizetype total);
    void setBusy(bool busy, std::optional<QString> message = std::nullopt);
    void showSnack(const QString& text);
    void pickAndAdd();
    void refresh();
    void refreshBanners(const MultiAafArrangeState& state);
    void refreshRows(const MultiAafArrangeState& state);
    void close(std::optional<MultiAafArrangeSpec> result);

    AppContext& context_;
    QStringList initialPaths_;
    ArrangeScreenHooks hooks_;
    PrintFn print_;
    NotifierBridge* bridge_ = nullptr;

    QWidget* modeTabs_[2] = {};
    QLabel* modeExplanation_ = nullptr;
    QWidget* fpsBanner_ = nullptr;
    QLabel* fpsBannerText_ = nullptr;
    QWidget* fpsDropdown_ = nullptr;
    QWidget* rateBanner_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    QHash<QString, AafRow*> rows_;
    OnboardingButton* nextButton_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* overlayText_ = nullptr;
    QLabel* snack_ = nullptr;
    QTimer snackTimer_;

    bool busy_ = false;
    std::optional<QString> busyMessage_;
    bool finished_ = false;
    std::optional<MultiAafArrangeSpec> result_;
};

// The link mode of a row: pencil (typed), link (chained) or stacked squares (same start as the
// row above). Without a tap action it is drawn faded.
class LinkModeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int tooltipDelayMs = 400;

    explicit LinkModeButton(QWidget* parent = nullptr);
    void setMode(AafLinkMode mode, std::function<void()> onTap);
    AafLinkMode mode() const { return mode_; }
    static QString tooltipOf(AafLinkMode mode);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AafLinkMode mode_ = AafLinkMode::manual;
    std::function<void()> onTap_;
    bool hovered_ = false;
    QTimer tipTimer_;
};

// One AAF of the arrangement.
class AafRow : public QWidget {
    Q_OBJECT
public:
    AafRow(AppContext& context, QWidget* parent = nullptr);

    void setEntry(const AafEntry& entry, int number, std::optional<int> overlapsWith,
                  qsizetype index);
    const AafEntry& entry() const { return entry_; }
    qsizetype index() const { return index_; }
    class TcField* startField() const {
        return start_;
    }
    QAbstractButton* linkButton() const { return link_; }
    QAbstractButton* deleteButton() const { return delete_; }
    QString overlapText() const;
    bool isHovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppContext& context_;
    AafEntry entry_;
    qsizetype index_ = 0;
    bool hovered_ = false;
    QLabel* number_;
    class EllipsisText* name_;
    QLabel* details_;
    QLabel* duration_;
    class TcField* start_;
    LinkModeButton* link_;
    QLabel* fps_;
    QAbstractButton* delete_;
    QLabel* overlap_;
};

} // namespace mirelo
