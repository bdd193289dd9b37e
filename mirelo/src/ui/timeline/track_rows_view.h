// The list of rows: an AAF separator before each block of a merged project, and per track a
// header cell and a timeline cell. The headers are painted by this widget for the visible rows
// only (track_header_look.h); each timeline cell is a TrackRow laid over it, shown while it is
// in view. A header selects its track when clicked, toggles solo and mute, asks for its menu on
// a right click or a press on its chevron and for a rename on a double click on its name. Rows
// are reordered by dragging a header.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/project.h"
#include "core/operations/aaf_display_items.h"
#include "core/operations/track_headers.h"
#include "core/state/notifier.h"
#include "core/state/visualizer_ui_properties.h"
#include "ui/timeline/timeline_layers.h"
#include "ui/timeline/track_header_look.h"
#include "ui/timeline/track_row.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace mirelo {

class TrackRowsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerBorderColour = 0xFF3A3A3A;

    struct Callbacks {
        // A click on a header: the display-track index and the keys held.
        std::function<void(qsizetype index, Qt::KeyboardModifiers keys)> onHeaderClick;
        // A dropped row: its position in the items and the new one, counted before it is taken
        // out.
        std::function<void(qsizetype oldPosition, qsizetype newPosition)> onReorder;
        // The header's menu, to open under the header (its bottom left on the screen).
        std::function<void(const Track& row, QPoint under)> onHeaderMenu = {};
        // Closes the header's menu; whether it was open.
        std::function<bool()> closeHeaderMenu = {};
        // A double click on a header's name.
        std::function<void(const Track& row)> onRename = {};
    };

    TrackRowsView(Callbacks callbacks, QWidget* parent = nullptr);
    ~TrackRowsView() override;

    // What the track rows read and change; without it the timeline cells stay empty.
    void setRowPartners(TrackRowPartners partners);

    void setRows(QList<AafDisplayItem> items, std::optional<Project> project);
    void setZoomY(double zoomY);
    void setSelection(TrackIdSet selected);
    void setSettings(const ImportSettings& settings);
    void setFrame(const TimelineFrame& frame);
    // The rows' vertical scroll position.
    void setVerticalPosition(double position);

    const QList<AafDisplayItem>& items() const { return items_; }
    double zoomY() const { return zoomY_; }
    // The height of all rows.
    double contentHeight() const;
    // The height of the item at that position: a separator (0 for the first block) or a row
    // with its gap.
    double itemHeight(qsizetype position) const;
    // The top of the item in the list, scrolling aside.
    double itemTop(qsizetype position) const;
    // The item under a y of the widget, or none.
    std::optional<qsizetype> itemAt(double y) const;
    // Whether a row drag is on.
    bool isDragging() const { return drag_.has_value(); }
    // The track row of the item at that position; null for a separator or without partners.
    TrackRow* trackRow(qsizetype position) const;
    // The clip drag between the rows; null without partners.
    ClipDragController* clipDrags() const { return clipDrags_.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Drag {
        qsizetype position = 0; // of the dragged item
        double grabOffset = 0;  // from the item's top to the pointer
        double pointerY = 0;    // in list coordinates
        bool moved = false;
    };
    struct Press {
        qsizetype position = 0;
        double y = 0;
        Qt::KeyboardModifiers keys;
        track_header::Spot spot = track_header::Spot::none;
    };

    // What painting a header needs, worked out once per project and settings rather than per
    // frame.
    struct RowLook {
        QColor colour;
        QString name; // styled and cut
        std::optional<QString> nameTooltip;
        std::optional<ChannelIndicatorLook> indicator;
    };
    void refreshLooks();
    // The track rows follow the items: one per track, kept for a track that stays.
    void refreshTrackRows();
    void deleteTrackRows();
    TrackRowInputs rowInputs(const Track& track) const;
    // After a change of zoom, height or width.
    void refreshRowInputs();
    // The top of every item as painted (a dragged header's row follows the pointer); the track
    // rows are laid over their cells by the same tops.
    std::vector<double> paintedTops() const;
    void placeTrackRows();

    // Where the dragged row would land, counted before it is taken out.
    qsizetype dropPosition(const Drag& drag) const;
    void paintItem(QPainter& painter, qsizetype position, double top, bool withHeader) const;
    void paintHeader(QPainter& painter, const Track& track, const RowLook& row,
                     const QRectF& cell) const;
    // The header under a point of the widget: its item and the part hit.
    struct HeaderHit {
        qsizetype position = 0;
        const Track* track = nullptr;
        track_header::Spot spot = track_header::Spot::none;
        QRectF header; // in the widget
    };
    std::optional<HeaderHit> headerAt(const QPointF& point) const;
    // A tap on a header's body: plain, Shift (a range over the project's tracks, hidden ones
    // included) or Command.
    void headerTap(const HeaderHit& hit, Qt::KeyboardModifiers keys);
    void toggleSoloOrMute(const Track& track, bool solo);
    // A track outside the selection becomes the selection before its menu opens.
    void openHeaderMenu(const HeaderHit& hit);

    Callbacks callbacks_;
    QList<AafDisplayItem> items_;
    std::vector<RowLook> looks_; // per item; empty for a separator
    std::optional<Project> project_;
    ImportSettings settings_;
    TrackIdSet selected_;
    TimelineFrame frame_;
    double zoomY_ = VisualizerUIProperties::defaultZoomY;
    double verticalPosition_ = 0;
    std::optional<Press> press_;
    std::optional<Drag> drag_;
    std::optional<TrackRowPartners> partners_;
    std::unique_ptr<ClipDragController> clipDrags_;
    std::vector<TrackRow*> trackRows_; // per item; null for a separator
    // What the headers' solo and mute buttons show.
    std::set<TrackId> soloed_;
    std::set<TrackId> muted_;
    Subscription playerSubscription_;
};

} // namespace mirelo
