#pragma once

#include "core/model/media_type.h"

#include <QString>

namespace mirelo {

struct Marker {
    QString comment;
    Samples positionSamples = 0;
    QString type = QStringLiteral("CommentMarker");

    // Markers that separate the AAFs of a merged project.
    bool isBoundary() const { return type == QLatin1String("BoundaryMarker"); }
};

} // namespace mirelo
