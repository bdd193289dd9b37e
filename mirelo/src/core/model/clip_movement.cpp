/*
 * Renders one move as JSON and as a readable sentence.
 */
#include "core/model/clip_movement.h"

namespace mirelo {

nlohmann::ordered_json ClipMovement::toJson() const {
    // The text names no zone, so a timestamp held in UTC has to be converted first.
    const QString time =
        timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    nlohmann::ordered_json json;
    json["clip_id"] = clipId.text().toStdString();
    json["clip_name"] = clipName.toStdString();
    json["source_track_id"] = sourceTrackId.text().toStdString();
    json["source_track_name"] = sourceTrackName.toStdString();
    json["target_track_id"] = targetTrackId.text().toStdString();
    json["target_track_name"] = targetTrackName.toStdString();
    json["start_sample"] = startSample;
    json["timestamp"] = time.toStdString();
    return json;
}

QString ClipMovement::toString() const {
    // A single arg call fills all places at once, so a clip name containing "%2" stays as it is.
    return QStringLiteral("Move \"%1\" from \"%2\" to \"%3\" at sample %4")
        .arg(clipName, sourceTrackName, targetTrackName, QString::number(startSample));
}

} // namespace mirelo
