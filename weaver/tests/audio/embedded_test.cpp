// Embedded essence written out of real AAF files, and the neighbour ids it is filed under.
#include "aaf/aaf_reader.hpp"
#include "audio/support.hpp"
#include "audio/waveform.hpp"
#include "common/build_paths.hpp"
#include "essence/embedded.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace weaver::essence {
namespace {

using ::testing::StartsWith;

TEST(BumpHexSuffix, MovesTheLastEightDigitsWithWrapAround) {
    // With eight more digits this makes an id of 64. A carry out of the tail would show as a
    // changed last a.
    const std::string head(56, 'a');
    struct Case {
        std::string id;
        std::int32_t step;
        std::optional<std::string> out;
    };
    // The tail is a 32-bit number and the step is added modulo 2^32: 1 - 2 gives ffffffff, and
    // FFFFFFFF + 2 gives 1 with nothing carried into the head. Results are in lower case. A tail
    // with a non-hex digit or an id of 62 digits gives no value, but what precedes the tail is not
    // checked, so the 65-character id with x in front passes.
    for (const Case& c : std::vector<Case>{{head + "00000001", 2, head + "00000003"},
                                           {head + "00000001", -2, head + "ffffffff"},
                                           {head + "FFFFFFFF", 2, head + "00000001"},
                                           {head + "0000000g", 2, std::nullopt},
                                           {std::string(62, '0'), 2, std::nullopt},
                                           {"x" + head + "0000000a", -2, "x" + head + "00000008"}})
        EXPECT_EQ(bump_hex_suffix(c.id, c.step), c.out) << c.id;
}

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(AAF_FIXTURES_DIR) / name;
}

TEST(EmbeddedEssence, RealFilesGiveWavFilesKeyedByMobId) {
    struct Case {
        std::string file;
        std::string magic; // what the written file begins with
    };
    // The AIFF case keeps its FORM header although its file is named .wav, so the contents and not
    // the extension tell the format.
    for (const Case& c : std::vector<Case>{{"LibAAF/test/aaf/PR_WAV_Internal.aaf", "RIFF"},
                                           {"LibAAF/test/aaf/PR_AIFF_Internal.aaf", "FORM"},
                                           {"LibAAF/test/aaf/PT_PCM_Internal.aaf", "RIFF"}}) {
        // The skip returns from the whole test, so one absent fixture also ends the cases after
        // it.
        if (!std::filesystem::exists(fixture(c.file)))
            GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
        common::TempDir out("weaver-essence");
        auto file = aaf::AafFile::open_path(fixture(c.file));
        ASSERT_TRUE(file) << file.error().chain();
        // Neither nested nor folder exists yet; the extraction has to create both levels.
        auto map = extract_embedded_essence(fixture(c.file), *file, out / "nested" / "folder");
        ASSERT_TRUE(map) << map.error().chain();
        ASSERT_FALSE(map->empty()) << c.file;
        for (const auto& [id, path] : *map) {
            EXPECT_THAT(std::filesystem::path(path).filename().string(), StartsWith("essence_"));
            EXPECT_EQ(std::filesystem::path(path).extension(), ".wav");
            EXPECT_EQ(test::read_file(path).substr(0, 4), c.magic) << c.file;
        }
        // Only the RIFF cases are decoded, and of each only the first entry, to show that the
        // written header describes readable samples.
        if (c.magic == "RIFF") {
            const auto& path = map->begin()->second;
            auto mono = audio::read_mono(path);
            ASSERT_TRUE(mono) << mono.error().chain();
            EXPECT_GT(mono->samples.size(), 0u);
            EXPECT_GT(mono->sample_rate, 0u);
        }
    }
}

// A waveform of one clip copies that clip's essence alone out of the file, and nothing when the
// file holds none for the id.
TEST(EmbeddedEssence, OneClipsEssenceAlone) {
    const auto path = fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    auto file = aaf::AafFile::open_path(path);
    ASSERT_TRUE(file) << file.error().chain();
    common::TempDir all_dir("weaver-essence");
    // The full extraction serves as the reference: it supplies the ids to ask for and the bytes to
    // compare with.
    auto all = extract_embedded_essence(path, *file, all_dir.path());
    ASSERT_TRUE(all) << all.error().chain();
    ASSERT_FALSE(all->empty());
    const auto entries = [](const std::filesystem::path& folder) {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++n;
        return n;
    };

    for (const auto& [id, written] : *all) {
        SCOPED_TRACE(id);
        common::TempDir one_dir("weaver-essence");
        // The fourth argument limits the extraction to one id. Each round has a fresh folder, so
        // the count below is what this call alone wrote.
        auto one = extract_embedded_essence(path, *file, one_dir.path(), id);
        ASSERT_TRUE(one) << one.error().chain();
        EXPECT_EQ(entries(one_dir.path()), 1u);
        // Only the presence of the id is required, not that the map holds nothing else. The check
        // must stop the test, because at throws for an absent key.
        ASSERT_TRUE(one->contains(id));
        EXPECT_EQ(test::read_file(one->at(id)), test::read_file(written));
    }
    common::TempDir none_dir("weaver-essence");
    auto none = extract_embedded_essence(path, *file, none_dir.path(), std::string(64, '0'));
    // An id without essence is a success with an empty map, so a caller has to test for emptiness
    // and not only for an error.
    ASSERT_TRUE(none) << none.error().chain();
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(entries(none_dir.path()), 0u);
}

TEST(EmbeddedEssence, AFileWithoutEssenceGivesAnEmptyMapAndTheFolder) {
    const auto path = fixture("LibAAF/test/aaf/DR_Empty.aaf");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    common::TempDir out("weaver-essence");
    auto file = aaf::AafFile::open_path(path);
    ASSERT_TRUE(file);
    auto map = extract_embedded_essence(path, *file, out / "made");
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
    // The folder is made even when there is nothing to write, so a caller may list it without
    // checking first.
    EXPECT_TRUE(std::filesystem::is_directory(out / "made"));
}

} // namespace
} // namespace weaver::essence
