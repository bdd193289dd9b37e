// A session that the Pro Tools stand-in created and saved is forked into a second folder with
// the ditto stand-in, and the stand-in opens the fork's renamed session file.
#include "common/build_paths.hpp"
#include "scoped_env.h"
#include "services/process/session_folder_commands.h"

#include <QCoroTask>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support.h"

namespace mirelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::ScopedEnv;

class ForkStandinSession : public standin::test::StandinTest {
protected:
    ScopedEnv path_{"PATH", QByteArray(MACOS_STANDINS_DIR) + ':' + qgetenv("PATH")};
};

TEST_F(ForkStandinSession, TheForkedSessionOpensUnderItsNewName) {
    // The stand-in's session "Test" gets a track, and is saved and closed like a master.
    ok(client_->call(ptsl::CreateNewTracks, {{"number_of_tracks", 1},
                                             {"track_name", "Dia"},
                                             {"track_format", "TF_Mono"},
                                             {"track_type", "TT_Audio"}}));
    ok(client_->call(ptsl::CloseSession, {{"save_on_close", true}}));
    const fs::path master = dir_.path() / "Test";
    const fs::path outputs = dir_.path() / "Outputs";
    fs::create_directories(outputs);

    std::optional<Result<QString>> result;
    QCoro::waitFor([&]() -> QCoro::Task<void> {
        result.emplace(co_await forkSessionCopy(
            QString::fromStdString(master.string()), QStringLiteral("Test"),
            QStringLiteral("Test_DX"), QString::fromStdString(outputs.string())));
    }());
    ASSERT_TRUE(result);
    const Result<QString>& forked = *result;
    ASSERT_TRUE(forked) << forked.error().toStdString();
    EXPECT_EQ(fs::path(forked.value().toStdString()), outputs / "Test_DX" / "Test_DX.ptx");

    ok(client_->call(ptsl::OpenSession, {{"session_path", forked.value().toStdString()},
                                         {"behavior_options", json::object()}}));
    const json session = state()["session"];
    EXPECT_EQ(session["name"], "Test_DX");
    EXPECT_EQ(fs::path(session["file"].get<std::string>()), outputs / "Test_DX" / "Test_DX.ptx");
    EXPECT_EQ(track("Dia")["channels"], 1);
    EXPECT_TRUE(fs::is_directory(outputs / "Test_DX" / "Audio Files"));
}

} // namespace
} // namespace mirelo
