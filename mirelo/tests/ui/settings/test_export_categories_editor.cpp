// The export categories editor: the route list parsed from the I/O Setup script's output,
// "Refresh I/O" against the Pro Tools stand-in in this process and the osascript stand-in on
// PATH (each message, the time-out, the failed reads), and the edits rewriting
// exportCategories.json.
#include "common/build_paths.hpp"
#include "settings_ui_support.h"

#include "common/temp_dir.hpp"
#include "standin.h"
#include "standin_session.h"
#include "support.h"

#include "core/support/detached_task.h"
#include "io/settings/export_setup_notifier.h"
#include "services/protools/export_engine.h"
#include "ui/settings/export_categories_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace mirelo {
namespace {

using nlohmann::json;
using testing_support::SupportFolderTest;

TEST(RouteOutputs, AreReadFromTheScriptOutputAsPrinted) {
    struct Case {
        const char* label;
        std::string output;
        std::vector<std::tuple<QString, QString, QString>> routes; // name, type, shown
    };
    // Text before the separator gives outputs, text after it busses. A piece loses its "Active. "
    // marker from the name just where a space stands before it: in the first case "Active. Out
    // 1-2" opens the text and keeps it, while " Active. Out 3-4" follows a comma and becomes "Out
    // 3-4". displayName() drops the marker either way.
    const std::vector<Case> cases = {
        {"outputs and busses",
         "Active. Out 1-2, Active. Out 3-4@@@Tarvo@@@Active. Bus 1-2\n",
         {{"Active. Out 1-2", "out", "Out 1-2"},
          {"Out 3-4", "out", "Out 3-4"},
          {"Active. Bus 1-2", "bus", "Bus 1-2"}}},
        {"a marked piece", " Active. Out 1-2", {{"Out 1-2", "out", "Out 1-2"}}},
        {"inactive pieces are skipped",
         "Inactive. Bus 3, Active. A@@@Tarvo@@@ Inactive. B",
         {{"A", "out", "A"}}},
        {"no separator: outputs only",
         "Active. A, Active. B",
         {{"Active. A", "out", "A"}, {"B", "out", "B"}}},
        {"pieces without a marker are skipped",
         "Out 1, Active. Out 2@@@Tarvo@@@Bus 1",
         {{"Out 2", "out", "Out 2"}}},
        {"only the separator", "@@@Tarvo@@@\n", {}},
        {"a third part is not read",
         "@@@Tarvo@@@Active. B@@@Tarvo@@@Active. C",
         {{"Active. B", "bus", "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::tuple<QString, QString, QString>> got;
        for (const auto& route : parseRouteOutputs(c.output))
            got.emplace_back(route.name, route.type.value_or(QString()), route.displayName());
        EXPECT_EQ(got, c.routes);
    }
}

// The editor with the Pro Tools stand-in in this process, the macOS command stand-ins first on
// PATH (osascript reaches the stand-in through its run file) and a script limit a test sets.
class ExportEditorTest : public testing_support::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        savedPath_ = qgetenv("PATH");
        usePath(QByteArray(MACOS_STANDINS_DIR) + ":" + savedPath_);
        qputenv("MACOS_STANDIN_LOG", (dir_.path() / "calls.jsonl").c_str());
        qputenv("MACOS_STANDIN_CONFIG", (dir_.path() / "config.json").c_str());
        qputenv("PT_STANDIN_RUNFILE", (dir_.path() / "protools.json").c_str());
        standin_ = std::make_unique<standin::Standin>(
            test::standinReachedByRunFile(dir_.path(), dir_.path() / "protools.json"));
        standin::test::Client client(standin_->port());
        const auto made = client.call(ptsl::CreateSession,
                                      standin::test::create_session_body("Mix", dir_.path()));
        // A failure here leaves SetUp early. The test body is then skipped but TearDown still
        // runs, with the base fixture's unreachable service in proTools.
        ASSERT_FALSE(made.failed()) << made.error_text;

        proTools = testing_support::standinProTools(standin_->port());
        // The manager holds on to the service it is given, so it is made anew once the service has
        // been replaced.
        proToolsManager = testing_support::quietManager(*proTools);
        useLimit(std::chrono::seconds(60)); // the Python stand-in starts slowly on a busy machine
    }
    void TearDown() override {
        QCoro::waitFor(proTools->resetConnection());
        standin_.reset();
        usePath(savedPath_);
        for (const char* name : {"MACOS_STANDIN_LOG", "MACOS_STANDIN_CONFIG", "PT_STANDIN_RUNFILE"})
            qunsetenv(name);
        SettingsScreenTest::TearDown();
    }

    static void usePath(const QByteArray& path) { qputenv("PATH", path); }
    // Replaces the engine, so call it before making the editor that is to use it. Lines the new
    // engine prints are collected in engineLines.
    void useLimit(std::chrono::milliseconds limit) {
        engine = ExportEngine(
            ExportEngine::Settings{.limit = limit, .print = [this](std::string_view line) {
                                       engineLines.emplace_back(line);
                                   }});
    }
    // Overwrites the earlier configuration. The temporary stream is closed at the end of the
    // statement, so the file is complete before a script can start.
    void configure(const json& config) {
        std::ofstream(dir_.path() / "config.json") << config.dump();
    }
    // The log holds one JSON object per line, and a matching line adds 1. Without a log file the
    // loop does not run and the count is 0.
    std::size_t osascriptCalls() const {
        std::ifstream in(dir_.path() / "calls.jsonl");
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);)
            count += json::parse(line)["command"] == "osascript";
        return count;
    }
    // Runs the event loop until the read has ended, so the message returned is this refresh's
    // result.
    QString refresh(ExportCategoriesEditor& editor) {
        QCoro::waitFor(editor.refreshIo());
        return editor.lastMessage();
    }

    common::TempDir dir_{"export-editor"};
    std::unique_ptr<standin::Standin> standin_;
    std::vector<std::string> engineLines;
    QByteArray savedPath_;
};

TEST_F(ExportEditorTest, RefreshIoSaysWhatItFoundAndKeepsTheRoutesItRead) {
    // Four outputs and busses with one inactive: "Out 3-4" is skipped, which leaves the 3 routes
    // of the first case.
    const json routes = {{"io_setup",
                          {{"outputs", {"Active. Out 1-2", "Inactive. Out 3-4", "Active. Out 5-6"}},
                           {"busses", {"Active. Reverb"}}}}};
    struct Case {
        const char* label;
        std::function<void()> arrange;
        QString message;
        std::size_t routesKept;
    };
    const std::vector<Case> cases = {
        {"routes read", [&] { configure(routes); }, "Read 3 routes from Pro Tools.", 3},
        {"an I/O Setup without routes", [this] { configure(json::object()); },
         "Read 0 routes from Pro Tools.", 0},
        {"no session open",
         [this] {
             standin_->control({{"action", "load_scenario"}, {"scenario", {{"session", nullptr}}}});
         },
         "Open a Pro Tools session to read its routes.", 0},
        {"Pro Tools not running",
         [this] {
             standin_->control({{"action", "stop"}});
         },
         "Pro Tools is not running.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied first, so the count below comes from this case's refresh and not from an earlier
        // one.
        settings->exportSetup().setRouteOutputs({});
        c.arrange();
        ExportCategoriesEditor editor(settings->exportSetup(), *proTools, engine);
        EXPECT_EQ(refresh(editor), c.message);
        EXPECT_EQ(settings->exportSetup().value().routeOutputs.size(), c.routesKept);
        // The reading state has to end after a refused refresh too, since an editor that is still
        // reading ignores the next one.
        EXPECT_FALSE(editor.isReading());
    }
}

// A failed read is a failure, never "Read 0 routes": the script failing, printing nothing,
// running past its limit, or missing altogether.
TEST_F(ExportEditorTest, AFailedReadOfTheIoSetupIsReportedAsSuch) {
    // printed is the one line the engine should print, or nullopt when it should print nothing.
    struct Case {
        const char* label;
        json config;
        std::chrono::milliseconds limit;
        bool withStandIns;
        std::optional<std::string> printed;
    };
    using std::chrono::milliseconds;
    // The script that sleeps 30 s meets a limit of 1500 ms, hence "1.5s" in its line. The other
    // cases get a minute, so a slow start is not taken for a time-out.
    const std::vector<Case> cases = {
        {"exit code 1",
         {{"osascript:readIoSetup",
           {{"exit_code", 1},
            {"stderr", "execution error: Not authorized to send Apple events to System Events."}}}},
         milliseconds(60'000),
         true,
         std::nullopt},
        {"empty output",
         {{"osascript:readIoSetup", {{"exit_code", 0}, {"stdout", ""}}}},
         milliseconds(60'000),
         true,
         std::nullopt},
        {"past the limit",
         {{"osascript:readIoSetup", {{"sleep", 30}}}},
         milliseconds(1500),
         true,
         "[Export] osascript timed out after 1.5s — killed"},
        {"no osascript on this machine", json::object(), milliseconds(60'000), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        configure(c.config);
        useLimit(c.limit);
        // With PATH on a folder that does not exist, the search finds no osascript even on a Mac
        // that has one.
        usePath(c.withStandIns ? QByteArray(MACOS_STANDINS_DIR) + ":" + savedPath_
                               : QByteArray("/nonexistent"));
        // Without this, the case after the time-out would still hold the time-out's line and fail
        // its check for no output.
        engineLines.clear();
        // One old route to lose: a failed read has to leave it in place, whereas a successful read
        // of an empty I/O Setup leaves 0 routes.
        settings->exportSetup().setRouteOutputs(
            {RouteOutput{"Active. Old", QStringLiteral("out")}});
        ExportCategoriesEditor editor(settings->exportSetup(), *proTools, engine);
        EXPECT_EQ(refresh(editor), QStringLiteral("Could not read Pro Tools I/O Setup."));
        EXPECT_EQ(settings->exportSetup().value().routeOutputs.size(), 1u) << "routes kept";
        if (c.printed)
            EXPECT_EQ(engineLines, std::vector<std::string>{*c.printed});
        else
            EXPECT_TRUE(engineLines.empty());
    }
    usePath(QByteArray(MACOS_STANDINS_DIR) + ":" + savedPath_);
}

TEST_F(ExportEditorTest, ASecondRefreshWhileOneReadsIsIgnored) {
    // The half second of sleep keeps the first read going while the second refresh is asked for.
    configure({{"osascript:readIoSetup", {{"sleep", 0.5}}},
               {"io_setup", {{"outputs", {"Active. Out 1-2"}}}}});
    ExportCategoriesEditor editor(settings->exportSetup(), *proTools, engine);
    QLabel* link = nullptr;
    // Found by its text before the read begins, because the text changes meanwhile. The pointer
    // then follows the same label through both changes.
    for (auto* label : editor.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Refresh I/O"))
            link = label;
    ASSERT_NE(link, nullptr);
    QStringList messages;
    QObject::connect(&editor, &ExportCategoriesEditor::messageShown,
                     [&](const QString& m) { messages.append(m); });
    // The coroutine runs at once up to its first wait, so the reading state and the link's text
    // can be checked without a turn of the event loop.
    fireAndForget(editor.refreshIo());
    EXPECT_TRUE(editor.isReading());
    EXPECT_EQ(link->text(), QStringLiteral("Reading I/O…"));
    QCoro::waitFor(editor.refreshIo()); // ignored: returns at once
    // Had the second call waited for the first read, the editor would no longer be reading here.
    EXPECT_TRUE(editor.isReading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !editor.isReading(); }, 60'000));
    // One message and one osascript call for two refreshes: the ignored one neither reports nor
    // starts a script.
    EXPECT_EQ(messages, QStringList{"Read 1 routes from Pro Tools."});
    EXPECT_EQ(link->text(), QStringLiteral("Refresh I/O"));
    EXPECT_EQ(osascriptCalls(), 1u);
}

class ExportEditorEdits : public testing_support::SettingsScreenTest {
protected:
    // Reads the file and not the notifier, so a match shows that the edit reached the disk, in the
    // same order.
    QStringList namesOnDisk() {
        QStringList names;
        for (const auto& category : readJson("exportCategories.json"))
            names.append(QString::fromStdString(category["name"].get<std::string>()));
        return names;
    }
    static QStringList namesOf(const std::vector<ExportCategory>& categories) {
        QStringList names;
        for (const auto& category : categories)
            names.append(category.name);
        return names;
    }
};

TEST_F(ExportEditorEdits, EveryEditRewritesTheCategoriesFile) {
    // The setup's read of its file is still queued after SetUp; it has to end before the first
    // edit.
    settle();
    ExportSetupNotifier& setup = settings->exportSetup();
    ExportCategoriesEditor editor(setup, *proTools, engine);

    editor.addCategory();
    editor.addCategory();
    editor.addCategory();
    EXPECT_EQ(namesOnDisk(), (QStringList{"Custom", "Custom", "Custom"}));
    // Rows replaced by a rebuild are deleted later and findChildren would still find them, so they
    // are flushed before the fields are counted.
    flush();

    // Typing: every change is saved, and the field being typed in stays.
    auto fields = editor.findChildren<QLineEdit*>(QStringLiteral("categoryName"));
    ASSERT_EQ(fields.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // A QPointer turns null when its field is destroyed, which is how a rebuild during typing
        // would show.
        QPointer<QLineEdit> field = fields[i];
        // The typed name replaces "Custom"; without the selection it would be added to it.
        field->selectAll();
        QTest::keyClicks(field, QStringList{"Dialog", "Music", "Effects"}[i]);
        settle();
        ASSERT_FALSE(field.isNull()) << "the field was not rebuilt under the typing";
    }
    EXPECT_EQ(namesOnDisk(), (QStringList{"Dialog", "Music", "Effects"}));

    // The first of three dragged onto the last place ends last.
    editor.moveCategory(0, 3);
    EXPECT_EQ(namesOnDisk(), (QStringList{"Music", "Effects", "Dialog"}));
    // With three rows, target 3 above lies past the last one and 0 is the front, so this takes
    // "Dialog" from index 2 back to where it began.
    editor.moveCategory(2, 0);
    EXPECT_EQ(namesOnDisk(), (QStringList{"Dialog", "Music", "Effects"}));

    editor.removeCategory(1);
    EXPECT_EQ(namesOnDisk(), (QStringList{"Dialog", "Effects"}));
    EXPECT_EQ(namesOf(editor.draft()), (QStringList{"Dialog", "Effects"}));

    // A new start reads what the editor wrote.
    restart();
    // restart() just queues the reads, so the new setup has nothing loaded until they have run.
    settle();
    ASSERT_TRUE(settings->exportSetup().isLoaded());
    EXPECT_EQ(namesOf(settings->exportSetup().value().categories),
              (QStringList{"Dialog", "Effects"}));
}

TEST_F(ExportEditorEdits, TheRouteFieldOffersTheRoutesReadAndTheChoiceIsSaved) {
    settle();
    ExportSetupNotifier& setup = settings->exportSetup();
    ASSERT_TRUE(setup.setAllCategories({ExportCategory::create("Dialog")}));
    ExportCategoriesEditor editor(setup, *proTools, engine);
    // The field tells two empty states apart: no routes known, and, further down, routes known but
    // none chosen.
    EXPECT_EQ(editor.routeFieldText(0), QStringLiteral("No routes read yet"));
    EXPECT_EQ(editor.openRouteMenu(0), nullptr) << "no menu without routes";

    // Set through the notifier, without a refresh; the open editor takes the routes up at once.
    setup.setRouteOutputs(
        parseRouteOutputs("Active. Out 1-2, Active. Out 3-4@@@Tarvo@@@ Active. FX"));
    EXPECT_EQ(editor.routeFieldText(0), QStringLiteral("Choose a route…"));
    QMenu* menu = editor.openRouteMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->width(), 260);
    // A ticked entry would carry a mark, so the plain texts below also show that nothing is chosen
    // yet.
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries.append(action->text() + (action->isChecked() ? " ✓" : ""));
    EXPECT_EQ(entries, (QStringList{"OUT   Out 1-2", "OUT   Out 3-4", "BUS   FX"}));
    // Index 2 is the bus. Its marker had a space before it, so the name saved is "FX" and not
    // "Active. FX".
    menu->actions()[2]->trigger();
    menu->close();
    EXPECT_EQ(editor.routeFieldText(0), QStringLiteral("FX"));
    const json saved = readJson("exportCategories.json");
    EXPECT_EQ(saved[0]["routeOutput"], (json{{"name", "FX"}, {"type", "bus"}}));

    // A menu opened after the choice ticks the chosen route and leaves the others unticked.
    menu = editor.openRouteMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions()[2]->isChecked());
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    menu->close();
}

TEST_F(ExportEditorEdits, CategoriesChangedElsewhereReplaceTheRows) {
    settle();
    ExportSetupNotifier& setup = settings->exportSetup();
    ExportCategoriesEditor editor(setup, *proTools, engine);
    EXPECT_TRUE(editor.draft().empty());
    bool emptyShown = false;
    for (auto* label : editor.findChildren<QLabel*>())
        emptyShown |= label->isVisibleTo(&editor) && label->text() == "No categories yet.";
    EXPECT_TRUE(emptyShown);
    // A preset with export categories applied while the page shows.
    ASSERT_TRUE(
        setup.setAllCategories({ExportCategory::create("Stems"), ExportCategory::create("Print")}));
    // The draft follows the notifier straight away, while the rows it replaces may wait for the
    // flush before they are gone.
    EXPECT_EQ(namesOf(editor.draft()), (QStringList{"Stems", "Print"}));
    flush();
    EXPECT_EQ(editor.findChildren<QLineEdit*>(QStringLiteral("categoryName")).size(), 2);
}

} // namespace
} // namespace mirelo
