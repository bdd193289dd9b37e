// The track header at the left of each timeline row, as painted: the colour strip, the body with
// the channel indicator, the name box with its chevron, and the solo and mute buttons; and which
// of these parts lies under a point. The rows view paints every visible header with it.
#pragma once

#include "core/operations/track_headers.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace mirelo::track_header {

inline constexpr double width = 215;
inline constexpr double stripWidth = 5;
inline constexpr double gap = 6;
inline constexpr double indicatorSlot = 20;
inline constexpr double buttonSize = 20;
inline constexpr double buttonGap = 3;
inline constexpr double chevronWidth = 10;
inline constexpr QRgb soloColour = 0xFFFFD60A;
inline constexpr QRgb muteColour = 0xFFFF453A;

// Where the parts of a header lie; the buttons and the indicator are empty for a video track.
struct Parts {
    QRectF strip;
    QRectF body;
    QRectF indicator;
    QRectF nameBox;
    QRectF chevron;
    QRectF solo;
    QRectF mute;
};
Parts layout(const QRectF& header, bool video);

enum class Spot { none, body, indicator, nameBox, chevron, solo, mute };
// The innermost part under the point.
Spot spotAt(const Parts& parts, const QPointF& point);

// What a header shows.
struct Look {
    QColor strip;
    bool selected = false;
    bool video = false;
    QString name; // styled and cut
    std::optional<ChannelIndicatorLook> indicator;
    bool solo = false;
    bool mute = false;
};
void paint(QPainter& painter, const Parts& parts, const Look& look);

} // namespace mirelo::track_header
