/*
 * Replays stored cases of the timeline stages and compares what comes out with what the case file
 * holds. The list of case files and the names made from them feed a parameterised test, which
 * passes each path to runGoldenCase. That function decodes the session, applies the named stages
 * in file order to the same description, gathers the lines they print, and compares the encoded
 * result as text. With the update variable set, it writes the result back into the case file
 * instead of comparing.
 */
#include "golden_cases.h"
#include "common/build_paths.hpp"

#include "core/classification/subcategory_normalisation.h"
#include "core/classification/timeline_reorganisation.h"
#include "core/model/import_settings_json.h"
#include "timeline_checks.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mirelo::testing_support {

namespace {

std::filesystem::path goldensRoot() {
    return std::filesystem::path(CLASSIFICATION_GOLDENS_DIR);
}

Json readJsonFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

void writeJsonFile(const std::filesystem::path& file, const Json& json) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        // The inner scope closes the stream, and so flushes it, before the rename puts the file in
        // place of the golden one.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json.dump(2) << '\n';
    }
    std::filesystem::rename(temporary, file);
}

CategorySettings settingsOf(const Json& file) {
    const auto settings = file.find("settings");
    if (settings == file.end())
        return CategorySettings::defaults();
    JsonNotes notes;
    const ImportSettings read = importSettingsFromFileJson(*settings, notes);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(notes.clean()) << notes.summary().toStdString();
    return read.categorySettings;
}

} // namespace

std::vector<std::filesystem::path> goldenCaseFiles(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(goldensRoot() / folder)) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    // directory_iterator gives no fixed order, so sorting keeps the test order the same on every
    // machine.
    std::sort(files.begin(), files.end());
    return files;
}

std::string goldenCaseName(const std::filesystem::path& file) {
    std::string name = file.stem().string();
    // GoogleTest accepts only letters, digits and underscores here, and names must be unique:
    // "a-b" and "a b" would both become "a_b".
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

void runGoldenCase(const std::filesystem::path& file) {
    Json golden = readJsonFile(file);
    Json session = golden.at("session");
    const std::size_t sourceTracks = session.at("tracks").size();
    const CategorySettings settings = settingsOf(golden);
    Json log = Json::array();
    const PrintFn print = [&](const QString& line) { log.push_back(line.toStdString()); };

    auto decoded = decodeSessionDescription(session);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    SessionDescription& description = *decoded;
    for (const auto& stage : golden.at("run")) {
        const auto& name = stage.get_ref<const std::string&>();
        if (name == "reorganizeTimeline")
            reorganizeTimeline(description, print);
        else if (name == "renameOriginalTrackWithCategories")
            renameOriginalTrackWithCategories(description, print);
        else if (name == "normalizeSubcategories")
            normalizeSubcategories(description, settings, print);
        else
            FAIL() << "unknown stage " << name;
    }
    session = encodeSessionDescription(description);

    // Tracks the stages made must never hold clips that overlap: Pro Tools could not keep
    // them apart.
    const Json& tracks = session.at("tracks");
    // Starts at the number of tracks counted before the stages ran, so overlaps already in the
    // source tracks are not reported.
    for (std::size_t t = sourceTracks; t < tracks.size(); ++t) {
        EXPECT_EQ(overlappingClips(tracks[t]), std::vector<std::string>{})
            << "on " << tracks[t].value("track_name", "");
    }

    // Any value switches this on, even 0.
    if (std::getenv("MIRELO_UPDATE_GOLDENS")) {
        golden["expected"] = session;
        golden["log"] = log;
        writeJsonFile(file, golden);
        return;
    }
    // Text is stricter than JSON equality: 1 and 1.0 compare equal as values but differ here.
    EXPECT_EQ(session.dump(2), golden.at("expected").dump(2));
    EXPECT_EQ(log.dump(2), golden.at("log").dump(2));
}

} // namespace mirelo::testing_support
