#pragma once

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <optional>

class QPainter;

namespace mirelo {

// The flat thumb of the timeline's zoom sliders: the same small rounded bar whatever the
// slider's state (pressed, disabled, value).
struct FlatSliderThumbShape {
    static constexpr double width = 6;
    static constexpr double height = 12;
    static constexpr double cornerRadius = 2;

    static QSizeF preferredSize() { return {width, height}; }
    // Fills the thumb centred on `centre` in the slider's thumb colour, white when it has none.
    static void paint(QPainter& painter, QPointF centre,
                      std::optional<QColor> colour = std::nullopt);
};

} // namespace mirelo
