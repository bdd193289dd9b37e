// "Categories and template": the Pro Tools session template, the order and look of the
// top-level categories, and the naming and colour styles of the imported tracks. The page owns
// no settings: each edit hands the dialog a whole new draft. The template path and its cached
// tracks are stored at once instead, saved or not.
#pragma once

#include "core/model/import_settings.h"
#include "core/state/notifier.h"
#include "core/support/print.h"
#include "ui/common/buttons.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace mirelo {

class CategoryRow;
class FileDialogs;
class ProToolsManager;
class PstlService;
class PtxTemplateNotifier;
class TemplateTracksNotifier;

// A small rounded pill with a label, brighter when selected; given a clear action, a "×"
// after the label runs it, and a tap elsewhere runs the tap action.
class TemplatePillButton : public QWidget {
    Q_OBJECT
public:
    TemplatePillButton(QString label, bool selected, Action onTap, Action onClear = {},
                       QWidget* parent = nullptr);

    const QString& label() const { return label_; }
    bool isSelected() const { return selected_; }
    bool hasClear() const { return bool(onClear_); }
    // Where the "×" is; empty without a clear action.
    QRect clearRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString label_;
    bool selected_;
    Action onTap_;
    Action onClear_;
};

class VisualizePage : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(ImportSettings)>;
    using FocusApp = std::function<QCoro::Task<>(QPointer<QWidget>)>;

    struct Partners {
        PtxTemplateNotifier& ptxTemplate;
        TemplateTracksNotifier& templateTracks;
        PstlService& proTools;
        ProToolsManager& proToolsManager;
        FileDialogs& fileDialogs;
        // Brings our window back after Pro Tools came forward.
        FocusApp focusApp;
        PrintFn print = printToStdout;
        // The time new sub-category buckets take their ids from.
        std::function<std::chrono::system_clock::time_point()> now = [] {
            return std::chrono::system_clock::now();
        };
    };

    static constexpr auto title = "Categories and template";
    static constexpr auto monoToStereoTip =
        "When enabled, mono tracks in this category will be imported as stereo tracks with a "
        "dummy\nsecond channel. This can be useful for categories that often contain mono "
        "tracks that\nneed to be panned or processed with stereo effects.";

    VisualizePage(ImportSettings settings, OnChanged onChanged, Partners partners,
                  QWidget* parent = nullptr);

    const ImportSettings& settings() const { return settings_; }
    bool isLoading() const { return loading_; }
    // Shows a new draft; the loading state stays.
    void setSettings(ImportSettings settings);

    std::vector<CategoryRow*> rows() const;
    TemplatePillButton* pill() const;

    // Moves the listed entry at position `from` to `to` (the list's drop rule).
    void reorder(int from, int to);
    // Asks for a .ptx or .ptxt file, confirms, makes it the template and reads its tracks.
    QCoro::Task<> pickTemplate();
    void clearTemplate();
    // The template-track button of `row`: the cached tracks, else the open session's.
    QCoro::Task<> pickTrack(QPointer<CategoryRow> row);
    // The template-track button of a sub-category row: the picker at once.
    void pickBucketTrack(const QString& bucket);

private:
    void rebuild();
    void scheduleRebuild();
    QWidget* buildTemplateBlock();
    QWidget* buildCategoryPanel();
    QWidget* buildVisualBlock();
    void changeCategories(CategorySettings next);
    void dropEntry(int index, QPoint release);
    // Asks to go on; true only for "Continue".
    QCoro::Task<bool> confirmPick(QString displayName, bool isTemplate);
    void openPicker(QPointer<CategoryRow> row);
    void reportFailure(const QString& error);

    ImportSettings settings_;
    OnChanged onChanged_;
    Partners partners_;
    bool loading_ = false;
    bool rebuildPending_ = false;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
    Subscription templateSubscription_;
};

} // namespace mirelo
