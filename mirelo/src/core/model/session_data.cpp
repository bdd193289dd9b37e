/*
 * Copies a SessionData with chosen options replaced, and converts one to and from the JSON object
 * of sessionData.json. Writer and reader agree only through matching key literals, so renaming a
 * key on one side alone makes values already stored read as their fallbacks. Enums are stored by
 * name, which leaves their numeric order free to change. The routings take part only in the copy:
 * writing and reading back loses them.
 */
#include "core/model/session_data.h"

#include "core/support/copy_with.h"

namespace mirelo {

// Starts from a complete copy, so an option keeps its old value unless it has a line here. A new
// changeable option needs a member in both structs and its own line.
SessionData SessionData::copyWith(const SessionDataChanges& changes) const {
    SessionData next = *this;
    replaceIfGiven(next.trackRoutings, changes.trackRoutings);
    replaceIfGiven(next.importRenderedAudioEffects, changes.importRenderedAudioEffects);
    replaceIfGiven(next.importClipGain, changes.importClipGain);
    replaceIfGiven(next.importVolumeAutomation, changes.importVolumeAutomation);
    replaceIfGiven(next.onlyIncludeClipsOnTimeline, changes.onlyIncludeClipsOnTimeline);
    replaceIfGiven(next.mainPlaylistOption, changes.mainPlaylistOption);
    replaceIfGiven(next.audioMediaOption, changes.audioMediaOption);
    replaceIfGiven(next.handleSize, changes.handleSize);
    replaceIfGiven(next.videoMediaOption, changes.videoMediaOption);
    replaceIfGiven(next.timecodeMapping, changes.timecodeMapping);
    replaceIfGiven(next.timecodeMapTarget, changes.timecodeMapTarget);
    replaceIfGiven(next.adjustSessionStartToMatchSource, changes.adjustSessionStartToMatchSource);
    return next;
}

Json sessionDataFileJson(const SessionData& data) {
    Json json = Json::object();
    json["importRenderedAudioEffects"] = data.importRenderedAudioEffects;
    json["importClipGain"] = data.importClipGain;
    json["importVolumeAutomation"] = data.importVolumeAutomation;
    json["onlyIncludeClipsOnTimeline"] = data.onlyIncludeClipsOnTimeline;
    json["markersToImport"] = enumJson(data.markersToImport);
    json["mainPlaylistOption"] = enumJson(data.mainPlaylistOption);
    json["audioMediaOption"] = enumJson(data.audioMediaOption);
    json["handleSize"] = data.handleSize;
    json["videoMediaOption"] = enumJson(data.videoMediaOption);
    json["timecodeMapping"] = enumJson(data.timecodeMapping);
    json["timecodeMapTarget"] = toJsonText(data.timecodeMapTarget);
    json["adjustSessionStartToMatchSource"] = data.adjustSessionStartToMatchSource;
    json["trackOffsetOption"] = enumJson(data.trackOffsetOption);
    json["offsetSamples"] = data.offsetSamples;
    json["applySRC"] = data.applySRC;
    // Without a rate the key is still written, as null, which the reader turns back into none.
    // Both branches are Json because the conditional operator needs one common type.
    json["srcDestinationSampleRate"] =
        data.srcDestinationSampleRate ? Json(*data.srcDestinationSampleRate) : Json(nullptr);
    return json;
}

SessionData sessionDataFromFileJson(const Json& object, JsonNotes& notes) {
    SessionData data;
    // An absent flag becomes false, the same as the built-in default of each bool in SessionData.
    auto flag = [&](const char* key) { return readField(object, key, false, readBool, notes); };
    // The fallback does two jobs: its type selects the enum whose names are accepted, and its
    // value stands in when the key gives none.
    auto option = [&]<class E>(const char* key, E fallback) {
        return readField(object, key, fallback, enumReader(fallback, notes, key), notes);
    };
    data.importRenderedAudioEffects = flag("importRenderedAudioEffects");
    data.importClipGain = flag("importClipGain");
    data.importVolumeAutomation = flag("importVolumeAutomation");
    data.onlyIncludeClipsOnTimeline = flag("onlyIncludeClipsOnTimeline");
    data.markersToImport = option("markersToImport", MarkerImportOption::all);
    data.mainPlaylistOption = option("mainPlaylistOption", MainPlaylistOption::replaceExisting);
    data.audioMediaOption = option("audioMediaOption", AudioMediaOption::copyFromSource);
    // The fallbacks are spelt out here, not taken from the member initialisers, so changing a
    // default such as 1000 in the struct alone leaves files without the key on the old value.
    data.handleSize = readField<qint64>(object, "handleSize", 1000, readInteger, notes);
    data.videoMediaOption = option("videoMediaOption", VideoMediaOption::linkToSource);
    data.timecodeMapping = option("timecodeMapping", TimecodeMappingOption::maintainAbsolute);
    // Unlike the built-in hour, a file without the key reads as midnight.
    data.timecodeMapTarget =
        readField(object, "timecodeMapTarget", QStringLiteral("00:00:00:00"), readString, notes);
    data.adjustSessionStartToMatchSource = flag("adjustSessionStartToMatchSource");
    data.trackOffsetOption = option("trackOffsetOption", TrackOffsetOption::secsAndMins);
    data.offsetSamples = readField<qint64>(object, "offsetSamples", 0, readInteger, notes);
    data.applySRC = flag("applySRC");
    data.srcDestinationSampleRate =
        readOptionalField<qint64>(object, "srcDestinationSampleRate", readInteger, notes);
    return data;
}

} // namespace mirelo
