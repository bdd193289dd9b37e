#pragma once

#include "core/model/media_type.h"
#include "core/support/id.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

namespace mirelo {

// One clip move made by the user or by classification, replayed later in Pro Tools.
// Track names are the Pro Tools names at the time of the move.
struct ClipMovement {
    ClipId clipId;
    QString clipName;
    TrackId sourceTrackId;
    QString sourceTrackName;
    TrackId targetTrackId;
    QString targetTrackName;
    Samples startSample = 0;
    QDateTime timestamp = QDateTime::currentDateTime();

    // Keys in the order the import run's log expects; the time as local ISO-8601 text
    // without a zone designator.
    nlohmann::ordered_json toJson() const;
    // Move "<clip>" from "<source>" to "<target>" at sample <n>
    QString toString() const;
};

} // namespace mirelo
