// The TorchScript runtime behind the model interface, with models the test makes itself.
#include "constants.hpp"
#include "fixtures.hpp"
#include "model_kit.hpp"
#include "torch_model.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace ambro {
namespace {

using test::makeModelFolder;
using test::TempDir;

// The scores run from -1.0 in steps of 0.25, up to 3.5 at index 18. They all differ, so a shifted
// or swapped score shows, and a float holds them exactly.
std::vector<double> ramp19() {
    std::vector<double> s(kLabelCount);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = 0.25 * static_cast<double>(i) - 1.0;
    }
    return s;
}

TEST(TorchModel, ReadsTheFirstNineteenScoresOfTheFirstOutput) {
    TempDir dir;
    const auto scores = ramp19();
    std::vector<double> longer = scores;
    longer.push_back(99.0); // further elements are ignored
    struct Case {
        const char* name;
        std::string body;
    };
    // substr(11) cuts the leading "    return " so that the same expression can be assigned to a.
    // The second output is all zeros, so reading it instead of the first would show.
    const Case cases[] = {
        {"one output", test::fixedScores(scores)},
        {"longer output", test::fixedScores(longer)},
        {"tuple, first read",
         "    a = " + test::fixedScores(scores).substr(11) + "    return (a, torch.zeros(3))\n"},
        {"input reaches the model", "    return x[:, :19] * 2.0\n"},
    };
    std::vector<float> window(kWindowSize, 0.0f);
    for (std::size_t i = 0; i < kLabelCount; ++i) {
        // The last model doubles its input, so half of each score goes in: -1.0 is sent as -0.5
        // and comes back as -1.0.
        window[i] = static_cast<float>(scores[i] / 2.0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name;
        makeModelFolder(folder, c.body);
        auto model = loadTorchModel(folder);
        ASSERT_TRUE(model) << model.error().description();
        // Twice: the input tensor is reused.
        for (int round = 0; round < 2; ++round) {
            auto out = (*model)->predict(window);
            ASSERT_TRUE(out) << out.error().description();
            // Two layers are checked in turn: the call succeeded, and its output could be read as
            // scores.
            ASSERT_TRUE(out->has_value());
            // This also holds for the longer output, which has one element more.
            ASSERT_EQ((*out)->size(), kLabelCount);
            for (std::size_t i = 0; i < kLabelCount; ++i) {
                EXPECT_NEAR((**out)[i], scores[i], 1e-6);
            }
        }
    }
}

TEST(TorchModel, TooFewScoresAreUnreadable) {
    TempDir dir;
    makeModelFolder(dir.path(), "    return torch.ones(1, 10)\n");
    auto model = loadTorchModel(dir.path());
    ASSERT_TRUE(model);
    auto out = (*model)->predict(std::vector<float>(kWindowSize, 0.1f));
    ASSERT_TRUE(out);
    // Ten scores aren't an error: forward ran, so the call succeeds and the inner optional is
    // empty. WindowState makes not found or silence of that.
    EXPECT_FALSE(out->has_value());
}

TEST(TorchModel, FailingForwardIsAnErrorOnOneLine) {
    TempDir dir;
    // A window filled with 0.1 has a positive sum, so the assertion in the model fails.
    // TorchScript reports this with a traceback over several lines, yet the description must keep
    // the message and fit on one.
    makeModelFolder(dir.path(), "    assert bool(x.sum() < 0.0), \"window rejected\"\n"
                                "    return torch.zeros(1, 19)\n");
    auto model = loadTorchModel(dir.path());
    ASSERT_TRUE(model);
    auto out = (*model)->predict(std::vector<float>(kWindowSize, 0.1f));
    ASSERT_FALSE(out);
    const auto& text = out.error().description();
    EXPECT_NE(text.find("window rejected"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

TEST(TorchModel, FolderProblemsAreClearErrors) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"missing folder", [](const auto&) {}, 9, "Model not found at path: "},
        {"no manifest",
         [](const auto& f) {
             makeModelFolder(f, "    return x\n");
             // Building a complete folder first and then taking one file away leaves a single
             // cause for the failure.
             std::filesystem::remove(f / kManifestFileName);
         },
         9, "Model manifest not found"},
        {"no outputs", [](const auto& f) { makeModelFolder(f, "    return x\n", {}); }, 4,
         "Model has no output feature"},
        {"no model file",
         [](const auto& f) {
             makeModelFolder(f, "    return x\n");
             std::filesystem::remove(f / kModelFileName);
         },
         9, "Model file not found"},
        {"wrong input",
         [](const auto& f) {
             makeModelFolder(f, "    return x\n");
             // Opening the stream truncates the old manifest, and the temporary closes at the end
             // of the statement, so the new text is in the file before the model is loaded.
             std::ofstream(f / kManifestFileName)
                 << R"({"inputs": [{"name": "audio", "type": "float32", "shape": [1, 320000]}],)"
                 << R"( "outputs": [{"name": "logits"}]})";
         },
         7, "Model manifest is invalid"},
        {"corrupt model file",
         [](const auto& f) {
             makeModelFolder(f, "    return x\n");
             std::ofstream(f / kModelFileName) << "not a model";
         },
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / c.name;
        // For the missing folder make does nothing, so the path never exists.
        c.make(folder);
        auto model = loadTorchModel(folder);
        ASSERT_FALSE(model);
        EXPECT_EQ(model.error().code(), c.code);
        EXPECT_NE(model.error().description().find(c.text), std::string::npos)
            << model.error().description();
        EXPECT_EQ(model.error().description().find('\n'), std::string::npos);
    }
}

} // namespace
} // namespace ambro
