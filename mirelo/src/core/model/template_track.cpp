/*
 * Writes the cached template tracks as a JSON array of name and color objects and reads them back.
 * Reading is tolerant: one bad element costs only that element, and the notes tell the caller
 * about it.
 */
#include "core/model/template_track.h"

namespace mirelo {

Json templateTracksJson(const std::vector<TemplateTrack>& tracks) {
    Json array = Json::array();
    for (const auto& track : tracks) {
        Json object = Json::object();
        object["name"] = toJsonText(track.name);
        object["color"] = toJsonText(track.color);
        array.push_back(std::move(object));
    }
    return array;
}

std::optional<std::vector<TemplateTrack>> templateTracksFromJson(const Json& json,
                                                                 JsonNotes& notes) {
    if (!json.is_array())
        return std::nullopt;
    std::vector<TemplateTrack> tracks;
    for (const auto& item : json) {
        const auto name = item.find("name"); // end() for anything but an object
        if (name == item.end() || !name->is_string()) {
            notes.wrongType(QStringLiteral("a cached track"));
            continue;
        }
        TemplateTrack track;
        track.name = fromJsonText(name->get_ref<const std::string&>());
        track.color = readField(item, "color", QString(), readString, notes);
        tracks.push_back(std::move(track));
    }
    // An empty array gives an empty list, which callers can tell apart from the nullopt for JSON
    // of another kind.
    return tracks;
}

} // namespace mirelo
