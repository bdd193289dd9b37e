// Real sessions end to end: the extracted descriptions of a few real AAF fixtures classified by
// the development program with the real AmbroLight and plug-in. The classified descriptions are
// kept as golden files (reviewed by hand once), so that any later change of a stage shows as a
// diff; MIRELO_UPDATE_GOLDENS=1 writes them anew. No track that classification made holds
// overlapping clips.
#include "real_sessions.h"
#include "timeline_checks.h"

#include <QFile>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>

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
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Paths of this run (the scratch folder the service extracts into, the fixtures folder) written
// as placeholders, so that the golden files do not depend on where the test ran.
void replacePrefixes(Json& value, const std::string& scratch, const std::string& fixtures) {
    if (value.is_string()) {
        std::string text = value.get<std::string>();
        for (const auto& [prefix, placeholder] :
             {std::pair{scratch, std::string("$SCRATCH")}, std::pair{fixtures, std::string("$FIXTURES")}}) {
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

class ClassifiedSessions : public RealSessions {};

TEST_F(ClassifiedSessions, MatchTheirGoldens) {
    const bool update = qEnvironmentVariableIsSet("MIRELO_UPDATE_GOLDENS");
    const QDir goldens(QStringLiteral(CLASSIFICATION_GOLDENS_DIR "/sessions"));
    int compared = 0;
    for (const RealSession& session : realSessions) {
        SCOPED_TRACE(session.fixture);
        const auto text = extract(session.fixture);
        if (!text)
            continue;
        QTemporaryDir work;
        const QString in = work.filePath(QStringLiteral("in.json"));
        const QString out = work.filePath(QStringLiteral("out.json"));
        ASSERT_TRUE(writeAll(in, text->toUtf8()));
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(MIRELO_CLASSIFY_EXE), {in, out});
        ASSERT_TRUE(program.waitForFinished(600000));
        const QString log = QString::fromUtf8(program.readAll());
        ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << log.toStdString();
        ASSERT_EQ(program.exitCode(), 0) << log.toStdString();

        Json classified = Json::parse(readAll(out).toStdString(), nullptr, false);
        ASSERT_FALSE(classified.is_discarded()) << log.toStdString();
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

        const QString golden = goldens.filePath(QLatin1String(session.golden) + QStringLiteral(".json"));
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

} // namespace
} // namespace mirelo
#endif
