// The match column of the session data page: under "Track Matching", one row per analysed track
// (a stereo pair as one) with its pill, an arrow and the template track it is routed to, which
// a menu changes for the row or for every selected row. Rows are drawn from the model again on
// every change of the project, the routes, the settings or the template track list.
#pragma once

#include "core/state/notifier.h"
#include "ui/common/buttons.h"
#include "ui/session_data/match_template_model.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace mirelo {

class ProgressRing;

// The control at a row's right: the destination on the row's colour, or "New Track" on a faint
// tint of it, and an up-down chevron; brighter under the pointer and while pressed. A click
// opens the row's menu; a right click is the row's.
class DestinationDropdown : public QAbstractButton {
    Q_OBJECT
public:
    DestinationDropdown(QString label, QColor colour, bool hasDestination, Action onTap,
                        QWidget* parent = nullptr);
    const QString& label() const { return label_; }
    bool hasDestination() const { return hasDestination_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QColor colour_;
    bool hasDestination_;
};

// One row: the track's pill, an arrow and its destination control.
class MappingRow : public QWidget {
    Q_OBJECT
public:
    MappingRow(const EffectiveTrack& track, std::optional<QString> destination, bool selected,
               QWidget* parent = nullptr);

    const EffectiveTrack& track() const { return track_; }
    bool isSelected() const { return selected_; }
    DestinationDropdown* destination() const { return destination_; }

Q_SIGNALS:
    void clicked(Qt::KeyboardModifiers modifiers);
    void rightClicked(QPoint globalPosition, Qt::KeyboardModifiers modifiers);
    void destinationTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    EffectiveTrack track_;
    bool selected_;
    DestinationDropdown* destination_;
};

class MatchTemplate : public QWidget {
    Q_OBJECT
public:
    static constexpr auto emptyText = "No project loaded";
    static constexpr auto newTrackText = "New Track";
    static constexpr auto noTracksText = "No tracks found";

    // Starts the model's first showing once the column is laid out (after its first build).
    MatchTemplate(MatchTemplatePartners partners, MatchMode mode, QWidget* parent = nullptr);
    ~MatchTemplate() override;

    const std::shared_ptr<MatchTemplateModel>& model() const { return model_; }
    const std::vector<MappingRow*>& rows() const { return rows_; }
    MappingRow* row(const QString& key) const;
    GlyphButton* refreshButton() const { return refresh_; }
    bool showsLoading() const;
    bool showsEmptyText() const;
    // The group headings shown, top to bottom.
    QStringList groupHeadings() const;

    // The menus, opened without waiting: a row's below its destination control, and the bulk
    // menu at `globalPosition` (a right click on an unselected row selects it first).
    QMenu* openRowMenu(const QString& key);
    QMenu* openBulkMenu(const QString& key, QPoint globalPosition,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void redraw();
    QMenu* buildMenu(std::optional<QString> heading,
                     std::function<void(std::optional<QString>)> choose);

    MatchTemplatePartners partners_;
    std::shared_ptr<MatchTemplateModel> model_;
    QVBoxLayout* rowsColumn_ = nullptr;
    QPointer<QWidget> rowsPanel_;
    std::vector<MappingRow*> rows_;
    QStringList groupHeadings_;
    QLabel* empty_ = nullptr;
    GlyphButton* refresh_ = nullptr;
    ProgressRing* spinner_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mirelo
