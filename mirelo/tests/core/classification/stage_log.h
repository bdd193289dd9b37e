// What a classification stage prints, for the tests of the stages.
#pragma once

#include "core/classification/description_fields.h"
#include "core/support/print.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mirelo::testing_support {

// Keeps the lines a stage prints.
struct Recorder {
    QStringList lines;
    PrintFn fn() {
        return [this](const QString& line) { lines.append(line); };
    }
};

// Decodes the description, runs `stage(description)` on it and encodes it back into `json`. A
// description that does not decode throws ClassificationTypeError, as a stage would.
template <class Stage> void onDescription(nlohmann::ordered_json& json, Stage&& stage) {
    auto decoded = decodeSessionDescription(json);
    if (!decoded)
        throw ClassificationTypeError(decoded.error().toStdString());
    stage(*decoded);
    json = encodeSessionDescription(*decoded);
}

// The same for a stage of the track list: `tracks` is the list, `stage(tracks)` the call.
template <class Stage> void onTracks(nlohmann::ordered_json& tracks, Stage&& stage) {
    nlohmann::ordered_json json{{"tracks", tracks}};
    onDescription(json,
                  [&](SessionDescription& description) { stage(describedTracks(description)); });
    tracks = std::move(json["tracks"]);
}

// The clips of a list written as JSON, decoded as the clips of one track.
inline std::vector<DescribedClip> describedClips(const nlohmann::ordered_json& clips) {
    auto decoded = decodeSessionDescription(nlohmann::ordered_json{
        {"tracks", nlohmann::ordered_json::array({nlohmann::ordered_json{{"clips", clips}}})}});
    if (!decoded)
        throw ClassificationTypeError(decoded.error().toStdString());
    return std::move(*decoded->tracks.mutableValue()->front().clips.mutableValue());
}

// What a read-only stage of the track list gives for `tracks`.
template <class Stage> auto ofTracks(const nlohmann::ordered_json& tracks, Stage&& stage) {
    auto decoded = decodeSessionDescription(nlohmann::ordered_json{{"tracks", tracks}});
    if (!decoded)
        throw ClassificationTypeError(decoded.error().toStdString());
    return stage(describedTracks(*decoded));
}

// Runs `stage(json, print)` and expects it to change nothing and print nothing.
template <class Stage> void expectLeftAlone(nlohmann::ordered_json& json, Stage&& stage) {
    const nlohmann::ordered_json before = json;
    Recorder log;
    stage(json, log.fn());
    EXPECT_EQ(json, before);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace mirelo::testing_support
