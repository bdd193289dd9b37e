#pragma once

#include <cstdint>

namespace mirelo {

// A colour as its 32-bit ARGB value. The model stays free of the GUI module; widgets
// turn it into a QColor when they paint.
struct Color {
    std::uint32_t argb = 0;

    friend bool operator==(Color, Color) = default;
};

// A cell of the Pro Tools track-colour palette.
struct ProToolsColor {
    int row = 0;
    int column = 0;

    friend bool operator==(ProToolsColor, ProToolsColor) = default;
};

} // namespace mirelo
