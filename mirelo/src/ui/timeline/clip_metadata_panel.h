// The side panel of the selected clip placement: its name, the metadata the AAF carried for it,
// its track and category, and three actions: preview it, edit its scene and take, move it to
// another track. It keeps no state of its own and is rebuilt from the shared state whenever
// that changes; its two dialogs edit the project through the project notifier.
#pragma once

#include "core/model/import_settings.h"
#include "core/state/notifier.h"
#include "ui/common/glyphs.h"
#include "ui/common/svg_icon.h"
#include "ui/timeline/clip_metadata_model.h"

#include <QAbstractButton>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace mirelo {

class PlayerCommands;
struct ProjectProviders;
class VisualizerNotifier;

// A button of the panel's and the move dialog's lists: the panel's width, a glyph, an icon
// asset or a coloured square before its label, its border lit while the pointer is over it.
class PanelActionButton : public QAbstractButton {
    Q_OBJECT
public:
    using Leading = std::variant<Glyph, QString, QColor>; // glyph, SVG asset, colour square
    static constexpr int buttonHeight = 36;

    PanelActionButton(Leading leading, QString label, std::function<void()> onTap,
                      QWidget* parent = nullptr);

    void setLeading(Leading leading);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Leading leading_;
    TintedSvgIcon icon_;
};

// "Edit metadata": the scene and take of one clip; Save (or Enter) trims both and stores an
// empty one as none.
class ClipMetadataEditDialog : public QDialog {
    Q_OBJECT
public:
    using OnSave = std::function<void(std::optional<QString> scene, std::optional<QString> take)>;

    ClipMetadataEditDialog(const Clip& clip, OnSave onSave, QWidget* parent);

    QLineEdit& sceneField() const { return *scene_; }
    QLineEdit& takeField() const { return *take_; }
    void save();

private:
    OnSave onSave_;
    QLineEdit* scene_;
    QLineEdit* take_;
};

// "Move to track": one button per track the clip may move to, or a line saying there is none.
class MoveToTrackDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize maximum{320, 420};

    MoveToTrackDialog(const QList<std::pair<Track, QColor>>& candidates,
                      std::function<void(const Track&)> onChosen, QWidget* parent);

    // The candidates' buttons, in order.
    const QList<PanelActionButton*>& candidateButtons() const { return buttons_; }
    // "No compatible audio tracks for this clip." when there is no candidate, else "".
    QString emptyText() const;

private:
    QList<PanelActionButton*> buttons_;
    QLabel* empty_ = nullptr;
};

class ClipMetadataPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 320;

    struct Partners {
        ProjectProviders& project;
        VisualizerNotifier& view;
        Notifier<ImportSettings>& settings;
        std::shared_ptr<PlayerCommands> player;
    };

    explicit ClipMetadataPanel(Partners partners, QWidget* parent = nullptr);
    ~ClipMetadataPanel() override;

    // What the panel shows; none: it is empty and hidden.
    const std::optional<ClipMetadataView>& shown() const { return shown_; }

    // What a user reads, for tests: the header's name, the warning, and each row's label with
    // the text it shows, section by section.
    QString headerText() const;
    QString warningText() const;
    QList<std::pair<QString, QString>> rowTexts() const;
    QStringList sectionTitles() const;
    QAbstractButton* closeButton() const { return close_; }
    PanelActionButton* previewButton() const { return preview_; }
    PanelActionButton* editButton() const { return edit_; }
    PanelActionButton* moveButton() const { return move_; }

    // Open the dialogs for the placement shown now (window-modal, without waiting); null
    // while the panel is empty.
    ClipMetadataEditDialog* openEditDialog();
    MoveToTrackDialog* openMoveDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void updatePreview();
    void addRow(QVBoxLayout& column, const QString& label, const QString& value,
                std::optional<EmptyMark> mark, std::optional<QColor> square = std::nullopt);
    void addSection(QVBoxLayout& column, const QString& title);

    Partners partners_;
    std::optional<ClipMetadataView> shown_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* warning_ = nullptr;
    QAbstractButton* close_ = nullptr;
    PanelActionButton* preview_ = nullptr;
    PanelActionButton* edit_ = nullptr;
    PanelActionButton* move_ = nullptr;
    QList<std::pair<QString, QString>> rows_;
    QStringList sections_;
    std::optional<bool> previewPlaying_;
    std::vector<Subscription> subscriptions_;
    Subscription playerSubscription_;
};

} // namespace mirelo
