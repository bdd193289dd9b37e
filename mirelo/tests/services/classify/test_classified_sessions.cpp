// Real sessions end to end: the extracted descriptions of a few real AAF fixtures classified by
// the development program with the real AmbroLight and plug-in. The classified descriptions are
// kept as golden files (reviewed by hand once), so that any later change of a stage shows as a
// diff; MIRELO_UPDATE_GOLDENS=1 writes them anew. No track that classification made holds
// overlapping clips.
#include "common/build_paths.hpp"
#include "core/classification/description_fields.h"
#include "core/classification/stereo_pairs.h"
#include "core/model/import_settings_json.h"
#include "core/model/session_description.h"
#include "core/operations/sub_buckets.h"
#include "real_sessions.h"
#include "timeline_checks.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

using Json = nlohmann::ordered_json;
using testing_support::overlappingClips;
using testing_support::RealSessions;

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Paths of this run (the scratch folder the service extracts into, the fixtures folder) written
// as placeholders, so that the golden files do not depend on where the test ran.
void replacePrefixes(Json& value, const std::string& scratch, const std::string& fixtures) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        for (const auto& [prefix, placeholder] : {std::pair{scratch, std::string("$SCRATCH")},
                                                  std::pair{fixtures, std::string("$FIXTURES")}}) {
            for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix))
                text.replace(at, prefix.size(), placeholder);
        }
        // Each extraction writes its audio into a folder of its own.
        static const std::regex extractionFolder(R"(^.*/aaf_extract/run_[^/]+)");
        value = std::regex_replace(text, extractionFolder, "$$EXTRACTED");
    } else if (value.is_object()) {
        for (auto& [key, element] : value.items()) {
            if (key == "extraction_date")
                element = "$EXTRACTION_DATE";
            else
                replacePrefixes(element, scratch, fixtures);
        }
    } else if (value.is_array()) {
        for (auto& element : value)
            replacePrefixes(element, scratch, fixtures);
    }
}

struct RealSession {
    const char* fixture;
    const char* golden;
};

// The fixtures whose audio the service can extract (one clip each, classified by the real
// AmbroLight), Pro Tools fades rendered as clips of their own, and stereo recorded as mono
// sources. The last two come without audio: names and layout alone decide them.
const RealSession realSessions[] = {
    {"LibAAF/test/aaf/PT_WAV_External_same_directory.aaf", "pt_wav_external_same_directory"},
    {"LibAAF/test/aaf/PR_WAV_Internal.aaf", "pr_wav_internal"},
    {"LibAAF/test/aaf/PT_PCM_Internal.aaf", "pt_pcm_internal"},
    {"LibAAF/test/aaf/PT_Fades.aaf", "pt_fades"},
    {"LibAAF/test/aaf/PT_Multichannel_stereo_multi_source.aaf", "pt_stereo_multi_source"},
};

class ClassifiedSessions : public RealSessions {
protected:
    // The description classified by the development program, with the built-in settings or
    // those given; the test fails on any trouble.
    std::optional<Json> classified(const QByteArray& description,
                                   const std::optional<ImportSettings>& settings = std::nullopt) {
        QTemporaryDir work;
        const QString in = work.filePath(QStringLiteral("in.json"));
        const QString out = work.filePath(QStringLiteral("out.json"));
        if (!writeAll(in, description)) {
            ADD_FAILURE() << "cannot write " << in.toStdString();
            return std::nullopt;
        }
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{in, out};
        if (settings) {
            const QString file = work.filePath(QStringLiteral("importSettings.json"));
            if (!writeAll(file,
                          QByteArray::fromStdString(importSettingsFileJson(*settings).dump()))) {
                ADD_FAILURE() << "cannot write " << file.toStdString();
                return std::nullopt;
            }
            arguments.append(file);
        }
        program.start(QString::fromUtf8(MIRELO_CLASSIFY_EXE), arguments);
        const bool finished = program.waitForFinished(600000);
        const std::string log = QString::fromUtf8(program.readAll()).toStdString();
        if (!finished || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
            ADD_FAILURE() << "mirelo-classify failed:\n" << log;
            return std::nullopt;
        }
        Json result = Json::parse(readAll(out).toStdString(), nullptr, false);
        if (result.is_discarded()) {
            ADD_FAILURE() << "mirelo-classify wrote no JSON:\n" << log;
            return std::nullopt;
        }
        return result;
    }
};

TEST_F(ClassifiedSessions, MatchTheirGoldens) {
    const bool update = qEnvironmentVariableIsSet("MIRELO_UPDATE_GOLDENS");
    const QDir goldens(QString::fromUtf8(CLASSIFICATION_GOLDENS_DIR) + QStringLiteral("/sessions"));
    int compared = 0;
    for (const RealSession& session : realSessions) {
        SCOPED_TRACE(session.fixture);
        const auto text = extract(session.fixture);
        if (!text)
            continue;
        auto result = this->classified(text->toUtf8());
        if (!result)
            continue;
        Json& classified = *result;
        replacePrefixes(classified, QDir(scratch.path()).canonicalPath().toStdString(),
                        QDir(fixtures).canonicalPath().toStdString());
        replacePrefixes(classified, scratch.path().toStdString(), fixtures.toStdString());

        // Tracks that classification made are those no source track's name stands for.
        const Json source = Json::parse(text->toStdString());
        QSet<QString> sourceNames;
        for (const auto& track : source.at("tracks"))
            sourceNames.insert(QString::fromStdString(track.value("track_name", "")));
        for (const auto& track : classified.at("tracks")) {
            const std::string name = track.value("pt_track_name", track.value("track_name", ""));
            if (sourceNames.contains(QString::fromStdString(name)))
                continue;
            EXPECT_EQ(overlappingClips(track), std::vector<std::string>{})
                << "on " << track.value("track_name", "");
        }

        const QString golden =
            goldens.filePath(QLatin1String(session.golden) + QStringLiteral(".json"));
        if (update) {
            ASSERT_TRUE(writeAll(golden, QByteArray::fromStdString(classified.dump(2) + "\n")));
        } else {
            const Json expected = Json::parse(readAll(golden).toStdString(), nullptr, false);
            ASSERT_FALSE(expected.is_discarded()) << golden.toStdString();
            EXPECT_EQ(classified.dump(2), expected.dump(2));
        }
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "none of the fixtures is present";
}

// A custom bucket made with the categories page's edits takes the fixture's clip tag over: the
// track that sub-category normalisation names after the clip's bucket now carries the custom
// bucket's name, and the clip keeps its tag.
TEST_F(ClassifiedSessions, ACustomBucketNamesTheTrackOfTheTagsItHolds) {
    const RealSession& session = realSessions[0];
    const auto text = extract(session.fixture);
    if (!text)
        GTEST_SKIP() << "fixture absent: " << session.fixture;
    using namespace std::chrono_literals;
    namespace sb = sub_buckets;
    ImportSettings settings;
    const sb::Created made =
        sb::createBucket(settings.categorySettings, Category::sfx,
                         std::chrono::system_clock::time_point(1734400000000ms));
    CategorySettings buckets =
        sb::editTags(made.settings, sb::tapTag(made.settings.tagHome, made.bucket, "fx-ui-beeps"));
    buckets = sb::rename(buckets, made.bucket, QStringLiteral("Console beeps"));
    settings.categorySettings = buckets;

    const auto result = classified(text->toUtf8(), settings);
    ASSERT_TRUE(result);
    std::vector<std::string> names;
    std::vector<std::string> tags;
    for (const auto& track : result->at("tracks")) {
        names.push_back(track.value("track_name", ""));
        for (const auto& clip : track.at("clips"))
            tags.push_back(clip.value("subId", ""));
    }
    // With the built-in settings the track is "UI / beeps / tones" (the golden file).
    EXPECT_EQ(names, std::vector<std::string>{"Console beeps"}) << result->dump(2);
    EXPECT_EQ(tags, std::vector<std::string>{"fx-ui-beeps"});
}

using NamePairs = std::set<std::pair<std::string, std::string>>;

// The (left, right) names of the pairs the classified description marks.
NamePairs markedPairs(const Json& description) {
    std::map<std::string, std::pair<std::string, std::string>> byId;
    for (const auto& track : description.at("tracks")) {
        const auto id = track.find("stereo_pair_id");
        if (id == track.end() || !id->is_string())
            continue;
        const std::string name = track.value("pt_track_name", track.value("track_name", ""));
        (track.value("channel", "") == "left" ? byId[*id].first : byId[*id].second) = name;
    }
    NamePairs pairs;
    for (const auto& [id, pair] : byId)
        pairs.insert(pair);
    return pairs;
}

// Multichannel exports (a Media Composer source as eight mono tracks, Resolve and Pro Tools
// surround tracks, also two of them side by side) and the Pro Tools ".L-01"/".R-01" pair: the
// detection on the extracted description and the whole classification find exactly the L/R
// pairs.
TEST_F(ClassifiedSessions, PairsAreExactlyTheLeftRightPairs) {
    struct Case {
        const char* fixture;
        NamePairs pairs;
        bool twoSideBySide = false; // the fixture's single track twice
    };
    const Case cases[] = {
        {"LibAAF/test/aaf/PT_Audio_Levels-noEMCC-noExpTracksAsMultiChannel.aaf",
         {{"Audio 2", "Audio 2.1"}}},
        {"LibAAF/test/aaf/MC_Audio_Warp.aaf", {{"A1", "A2"}}},
        {"LibAAF/test/aaf/DR_Multichannel_5.1_single_source.aaf", {}, true},
        {"LibAAF/test/aaf/PT_Multichannel_5.1_multi_source.aaf", {}, true},
        {"LibAAF/test/aaf/PT_Multichannel_7.1_multi_source.aaf", {}, true},
    };
    int compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto text = extract(c.fixture);
        if (!text)
            continue;
        Json description = Json::parse(text->toStdString());
        if (c.twoSideBySide) {
            ASSERT_EQ(description.at("tracks").size(), 1u);
            Json second = description["tracks"][0];
            second["track_name"] = second.value("track_name", "") + " B";
            description["tracks"].push_back(std::move(second));
        }

        const auto decoded = decodeSessionDescription(description);
        ASSERT_TRUE(decoded) << decoded.error().toStdString();
        const std::vector<DescribedTrack>& tracks = describedTracks(decoded.value());
        NamePairs detected;
        for (const StereoPair& pair : detectStereoPairs(tracks).pairs)
            detected.insert({tracks[pair.leftIndex].trackName.get().value_or(""),
                             tracks[pair.rightIndex].trackName.get().value_or("")});
        EXPECT_EQ(detected, c.pairs) << "detection";

        const auto result = classified(QByteArray::fromStdString(description.dump()));
        if (!result)
            continue;
        EXPECT_EQ(markedPairs(*result), c.pairs) << "classification";
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "none of the fixtures is present";
}

// Pro Tools fades without their media, the tracks and clips renamed to ordinary words that
// hide a keyword: names alone decide, and none of them pulls a clip or a track anywhere.
TEST_F(ClassifiedSessions, WordsThatHideAKeywordPullNothing) {
    const auto text = extract("LibAAF/test/aaf/PT_Fades.aaf");
    if (!text)
        GTEST_SKIP() << "fixture absent";
    const char* const words[] = {"SEATING CHART", "REPEATING", "MERCHANT", "defeating",
                                 "Schreibtisch",  "méchant",   "Stempel",  "escuela"};
    Json description = Json::parse(text->toStdString());
    std::size_t next = 0;
    for (auto& track : description.at("tracks")) {
        track["track_name"] = words[next++ % std::size(words)];
        for (auto& clip : track.at("clips"))
            clip["clip_name"] = words[next++ % std::size(words)];
    }
    const auto result = classified(QByteArray::fromStdString(description.dump()));
    ASSERT_TRUE(result);
    for (const auto& track : result->at("tracks")) {
        for (const auto& clip : track.at("clips")) {
            EXPECT_EQ(clip.value("classification", ""), "unknown")
                << clip.value("clip_name", "") << " decided by " << clip.value("decided_by", "");
        }
    }
}

} // namespace
} // namespace mirelo
#endif
