// The pages of the settings dialog: the import options and their exact texts, the audio device
// page against the player's client with a scripted native side, the shortcuts and the manual.
#include "settings_ui_support.h"

#include "services/host/channel_registry.h"
#include "ui/common/buttons.h"
#include "ui/settings/docs_page.h"
#include "ui/settings/import_page.h"
#include "ui/settings/player_page.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/shortcuts_page.h"

#include <QCoroSignal>
#include <QGraphicsEffect>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::SupportFolderTest;

// ---- Import options

TEST(ImportPage, ShowsTheRowsInOrderAndDimsTheAafOnlyOnesWithoutAnAaf) {
    // One expected row. `flip` makes the single change to the settings that a click on this row
    // should report, and `aafOnly` marks rows that work only when the import comes from an AAF.
    struct Row {
        QString label;
        QString description;
        bool aafOnly;
        std::function<void(ImportSettings&)> flip;
    };
    // Compared index by index with the rows found in the page, so a row that moves, is added or is
    // dropped fails here even when its own texts are right.
    const std::vector<Row> expected = {
        {"Create a backup copy of the original AAF",
         "Tarvo creates a copy of the original AAF during import. The backup is saved at the end "
         "of the Pro Tools sessioninside a folder called 'Backup'",
         true, [](ImportSettings& s) { s.createBackup = !s.createBackup; }},
        {"Show videos in visualizer",
         "Show video tracks in the visualizer timeline. Import will come in next releases.", false,
         [](ImportSettings& s) { s.showVideoTracks = !s.showVideoTracks; }},
        {"Highlight clips missing metadata",
         "Dim dialogue clips that are missing scene/take metadata in the visualizer timeline. "
         "Turn off to render every clip uniformly (detection still runs).",
         true,
         [](ImportSettings& s) { s.highlightIncompleteMetadata = !s.highlightIncompleteMetadata; }},
        {"Start each AAF at the next minute",
         "When AAFs auto-chain on the arrange screen, each one from the second onward starts at "
         "the next whole minute — an AAF ending at 00:00:56:13 chains at 00:01:00:00. Turn off to "
         "butt them end-to-end.",
         false, [](ImportSettings& s) { s.chainToNextMinute = !s.chainToNextMinute; }},
    };
    for (const bool isFromAAF : {true, false}) {
        SCOPED_TRACE(isFromAAF ? "from an AAF" : "not from an AAF");
        // The callback only stores what it is given and never hands it back to the page. Each
        // click is therefore measured against these default settings plus one flip, not against
        // the flips of the earlier rows added up.
        const ImportSettings draft;
        std::vector<ImportSettings> changes;
        ImportPage page(
            draft, [&](ImportSettings next) { changes.push_back(next); }, isFromAAF);
        const auto rows = page.findChildren<CheckboxRow*>();
        // Asserted rather than expected, because the loop below indexes `rows` by the positions of
        // `expected`.
        ASSERT_EQ(rows.size(), qsizetype(expected.size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& want = expected[i];
            SCOPED_TRACE(want.label.toStdString());
            CheckboxRow& row = *rows[qsizetype(i)];
            EXPECT_EQ(row.label(), want.label);
            EXPECT_EQ(row.description(), want.description);
            // Not from an AAF, the backup row (AAF only) gives false || false, so it is disabled.
            // The video row gives false || true and stays enabled. From an AAF the first operand
            // settles it for both.
            const bool enabled = isFromAAF || !want.aafOnly;
            EXPECT_EQ(row.isRowEnabled(), enabled);
            EXPECT_EQ(row.graphicsEffect() != nullptr, !enabled) << "dimmed when disabled";
            // Emptied before each click so that the counts below cover this row alone.
            changes.clear();
            row.checkbox().click();
            // The click on a disabled row is made all the same: it has to report nothing, and
            // there is no change left to compare.
            if (!enabled) {
                EXPECT_TRUE(changes.empty());
                continue;
            }
            ASSERT_EQ(changes.size(), 1u);
            // Exactly this field changed.
            ImportSettings flipped = draft;
            // Flipping a copy of the draft and comparing whole structs also catches a row that
            // touches a second field.
            want.flip(flipped);
            EXPECT_EQ(changes[0], flipped);
        }
        const auto dropdowns = page.findChildren<DropdownRow*>();
        ASSERT_EQ(dropdowns.size(), 1);
        DropdownRow& rename = *dropdowns[0];
        EXPECT_EQ(rename.label(), QStringLiteral("Tracks rename"));
        EXPECT_TRUE(rename.isRowEnabled()) << "always enabled";
        TarvoDropdownButton& box = rename.dropdown();
        ASSERT_EQ(box.count(), 2);
        EXPECT_EQ(box.itemText(0), QStringLiteral("Keep original file name"));
        EXPECT_EQ(box.itemText(1), QStringLiteral("Rename all"));
        EXPECT_EQ(box.currentText(), QStringLiteral("Rename all"));
        changes.clear();
        // The enum value itself is passed as the choice, which ties its number to the place of
        // "Keep original file name" in the list. The box starts on "Rename all", so this is a real
        // change and is reported once.
        box.choose(int(TrackRenameOption::keepOriginalname));
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].trackRenameOption, TrackRenameOption::keepOriginalname);
        // The label is found by how its text begins, among all labels of the row, so neither its
        // position nor the rest of the text matters here.
        bool tooltipShown = false;
        for (auto* label : rename.findChildren<QLabel*>())
            tooltipShown |= label->text().startsWith("During categorization Tarvo auto-names");
        EXPECT_TRUE(tooltipShown) << "the info text under the label";
    }
}

// ---- Audio device

// The native side of the player's method channel: answers the scripted device list (or an
// error) and records every call.
struct ScriptedPlayer {
    // The handler keeps `this`, so the object has to stay at the same address for as long as the
    // registry may call it; a copy would leave the calls being recorded in the first one.
    explicit ScriptedPlayer(host::ChannelRegistry& registry) {
        registry.setMethodHandler(
            TarvoAudioPlayerService::methodChannelName,
            [this](const channel::MethodCall& call) -> QCoro::Task<channel::Reply> {
                // Recorded before the reply is picked, so calls that are answered with an error
                // are listed too.
                calls.push_back(call);
                // Only the device query follows the script. Any other method, such as
                // "setOutputDevice", succeeds with an empty reply.
                if (call.method == "getOutputDevices")
                    co_return devices;
                co_return channel::Success{};
            });
    }
    std::vector<channel::MethodCall> calls;
    // Until a test scripts something else, the player answers successfully with no devices. It may
    // also hold a channel::Error, which is how a failing player is played.
    channel::Reply devices = channel::Success{channel::List{}};
};

// Builds the list in the shape the native side sends: {1, "USB Interface"} becomes a map with "id"
// as a 64-bit integer and "name" as a string, in the order given.
channel::Value deviceList(std::initializer_list<std::pair<int, const char*>> devices) {
    channel::List list;
    for (const auto& [id, name] : devices)
        list.emplace_back(channel::Map{{"id", std::int64_t{id}}, {"name", std::string(name)}});
    return list;
}

// Holds the device list back until the test opens the gate.
class GatedDevices final : public OutputDeviceControl {
public:
    // Only a reference to the inner control is kept, so that control has to outlive this one.
    explicit GatedDevices(OutputDeviceControl& inner) : inner_(inner) {}
    QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices() override {
        // Suspends until the gate's name changes. QObject emits this signal only when the new name
        // differs from the old one, so a request made after the gate was opened would wait for
        // another, different name.
        co_await qCoro(&gate, &QObject::objectNameChanged);
        co_return co_await inner_.getOutputDevices();
    }
    // Not held back: choices go straight to the inner control.
    QCoro::Task<Result<void>> setOutputDevice(int id) override {
        return inner_.setOutputDevice(id);
    }
    // Opened by giving it a name.
    QObject gate;

private:
    OutputDeviceControl& inner_;
};

// Runs the page against the real client and device control; only the far end of the method channel
// is scripted.
class PlayerPageTest : public SupportFolderTest {
protected:
    QStringList itemTexts(PlayerPage& page) const {
        QStringList texts;
        auto& box = page.row().dropdown();
        for (int i = 0; i < box.count(); ++i)
            texts.append(box.itemText(i));
        return texts;
    }
    // Reduces the recorded calls to their method names, in call order, for tests where the
    // arguments don't matter.
    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& call : player.calls)
            names.push_back(call.method);
        return names;
    }
    // Keeps the event loop running while it waits, which the asynchronous reply needs. On a
    // timeout the expectation fails but the calling test goes on.
    static void waitLoaded(PlayerPage& page) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page.isLoading(); }));
    }

    // The order of these four members matters: each later one is built from the one before it, and
    // they are destroyed in reverse, so the registry outlives its users.
    host::ChannelRegistry registry;
    ScriptedPlayer player{registry};
    TarvoAudioPlayerService service{registry, [](const QString&) {}};
    PlayerOutputDevices devices{service};
};

TEST_F(PlayerPageTest, ShowsTheDevicesAndTheSavedOneWithoutApplyingAnything) {
    // `saved` is the content of the file, or no file at all when empty. `selected` is a device id,
    // not a position, and -1 means that no listed device matched, even if the first name is
    // displayed.
    struct Case {
        const char* label;
        channel::Reply reply;
        std::optional<QByteArray> saved;
        QStringList items;
        QString shown;
        int selected;
        bool enabled;
    };
    const auto two = deviceList({{0, "Built-in Output"}, {1, "USB Interface"}});
    // Matching goes by name, since the name is what the file holds: with ids 4 and 7 both called
    // "Twin", the first match gives 4. A failing player ends up looking the same as one without
    // devices.
    const std::vector<Case> cases = {
        {"saved device",
         channel::Success{two},
         QByteArray("USB Interface"),
         {"Built-in Output", "USB Interface"},
         "USB Interface",
         1,
         true},
        {"saved name matches none: the first is shown",
         channel::Success{two},
         QByteArray("Headphones"),
         {"Built-in Output", "USB Interface"},
         "Built-in Output",
         -1,
         true},
        {"nothing saved",
         channel::Success{two},
         std::nullopt,
         {"Built-in Output", "USB Interface"},
         "Built-in Output",
         -1,
         true},
        {"two of one name: the first",
         channel::Success{deviceList({{4, "Twin"}, {7, "Twin"}})},
         QByteArray("Twin"),
         {"Twin", "Twin"},
         "Twin",
         4,
         true},
        {"no devices",
         channel::Success{channel::List{}},
         QByteArray("USB Interface"),
         {"No devices found"},
         "No devices found",
         -1,
         false},
        {"the player fails",
         channel::Error{"device", "gone", {}},
         std::nullopt,
         {"No devices found"},
         "No devices found",
         -1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one support folder. Without this, "nothing saved" would still find
        // "Headphones" from the case before it.
        QFile::remove(path("audio_device.txt"));
        if (c.saved)
            write("audio_device.txt", *c.saved);
        // Loaded only after the file is in place, and anew for each case, so that it holds this
        // case's name.
        auto saved = loaded<AudioDeviceNotifier>();
        // The reply is scripted and the old calls dropped before the page exists, because creating
        // the page is what leads to the query.
        player.devices = c.reply;
        player.calls.clear();
        PlayerPage page(&devices, *saved);
        waitLoaded(page);
        EXPECT_EQ(itemTexts(page), c.items);
        EXPECT_EQ(page.row().dropdown().currentText(), c.shown);
        EXPECT_EQ(page.selectedId(), c.selected);
        EXPECT_EQ(page.row().isRowEnabled(), c.enabled);
        EXPECT_EQ(page.row().dropdown().isEnabled(), c.enabled);
        // The exact list allows one query and nothing else, so a page that sent the saved device
        // back to the player on opening would fail.
        EXPECT_EQ(methods(), std::vector<std::string>{"getOutputDevices"}) << "nothing applied";
    }
}

TEST_F(PlayerPageTest, ShowsLoadingUntilTheListArrivesAndWithoutAPlayerFindsNoDevices) {
    player.devices = channel::Success{deviceList({{0, "Built-in Output"}})};
    auto saved = loaded<AudioDeviceNotifier>();
    GatedDevices gated(devices);
    PlayerPage page(&gated, *saved);
    // The closed gate keeps the request suspended, so the page is still loading however much other
    // pending work gets done here.
    settle();
    EXPECT_TRUE(page.isLoading());
    EXPECT_EQ(itemTexts(page), QStringList{"Loading…"});
    EXPECT_FALSE(page.row().dropdown().isEnabled()) << "cannot be opened while loading";
    // The new name emits the signal the request is waiting for, and only now is the inner control
    // asked.
    gated.gate.setObjectName(QStringLiteral("open"));
    waitLoaded(page);
    EXPECT_EQ(itemTexts(page), QStringList{"Built-in Output"});

    // A null control is allowed: loading ends by itself and the page shows the same text as for an
    // empty list.
    PlayerPage none(nullptr, *saved);
    waitLoaded(none);
    EXPECT_EQ(itemTexts(none), QStringList{"No devices found"});
}

TEST_F(PlayerPageTest, AChoiceIsSavedAndAppliedAtOnce) {
    player.devices = channel::Success{deviceList({{0, "Built-in Output"}, {1, "USB Interface"}})};
    auto saved = loaded<AudioDeviceNotifier>();
    PlayerPage page(&devices, *saved);
    waitLoaded(page);
    // Drops the query made while loading, so that the wait and the count below see only what the
    // choice causes.
    player.calls.clear();
    page.row().dropdown().choose(1);
    // The call reaches the player through the event loop, so it is waited for before the count is
    // checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player.calls.empty(); }));
    ASSERT_EQ(player.calls.size(), 1u);
    EXPECT_EQ(player.calls[0], (channel::MethodCall{"setOutputDevice",
                                                    channel::Map{{"deviceId", std::int64_t{1}}}}));
    EXPECT_EQ(page.selectedId(), 1);
    // The name goes into the notifier and the file, while the player was sent the id.
    EXPECT_EQ(saved->value(), QStringLiteral("USB Interface"));
    EXPECT_EQ(read("audio_device.txt"), QByteArray("USB Interface"));
}

// ---- Shortcuts and manual

TEST(ShortcutsPage, ShowsEveryGroupInOrderWithItsKeysAsBadges) {
    // The keys of a shortcut are listed in the order of their badges, modifiers first and the main
    // key last, and that order is compared too.
    const std::vector<std::pair<QString, std::vector<std::pair<QString, QStringList>>>> expected = {
        {"Playback",
         {{"Play / Pause", {"Space"}}, {"Return to start", {"↵"}}, {"Toggle loop", {"L"}}}},
        {"Timeline navigation",
         {{"Move playhead back 1 second", {"←"}},
          {"Move playhead forward 1 second", {"→"}},
          {"Jump to previous clip", {"⇧", "←"}},
          {"Jump to next clip", {"⇧", "→"}},
          {"Select previous track", {"↑"}},
          {"Select next track", {"↓"}},
          {"Zoom in", {"T"}},
          {"Zoom out", {"R"}},
          {"Vertical zoom in", {"⌥", "⌃", "↑"}},
          {"Vertical zoom out", {"⌥", "⌃", "↓"}}}},
        {"Tracks",
         {{"Toggle solo", {"⇧", "S"}},
          {"Toggle mute", {"⇧", "M"}},
          {"Clear all solos", {"⇧", "⌘", "S"}},
          {"Clear all mutes", {"⇧", "⌘", "M"}}}},
        {"Edit",
         {{"Undo", {"⌘", "Z"}},
          {"Redo", {"⇧", "⌘", "Z"}},
          {"Toggle move mode", {"E"}},
          {"Switch between original and classified session", {"⇧", "⌘", "G"}}}},
    };
    ShortcutsPage page;
    const auto blocks = page.findChildren<SettingsBlock*>();
    ASSERT_EQ(blocks.size(), qsizetype(expected.size()));
    for (std::size_t b = 0; b < expected.size(); ++b) {
        const SettingsBlock& block = *blocks[qsizetype(b)];
        EXPECT_EQ(block.title(), expected[b].first);
        // Checked before the loop, which uses the block's row number to index the expected rows.
        ASSERT_EQ(block.rows().size(), expected[b].second.size()) << block.title().toStdString();
        for (std::size_t r = 0; r < block.rows().size(); ++r) {
            const QWidget& row = *block.rows()[r];
            const auto labels = row.findChildren<QLabel*>();
            // The action name has to be the only QLabel in the row. A badge built on QLabel would
            // be counted here as well.
            ASSERT_EQ(labels.size(), 1);
            EXPECT_EQ(labels[0]->text(), expected[b].second[r].first);
            QStringList keys;
            for (const auto* badge : row.findChildren<KeyBadge*>())
                keys.append(badge->key());
            EXPECT_EQ(keys, expected[b].second[r].second) << labels[0]->text().toStdString();
        }
    }
}

TEST(DocsPage, TheRowOpensTheManualWithTheOpener) {
    QList<QUrl> opened;
    const QUrl manual(QStringLiteral("https://docs.example/manual"));
    // The opener is handed in, so the click only records the address and no browser starts.
    DocsPage page(manual, [&](const QUrl& address) { opened.append(address); });
    auto* row = page.findChild<QAbstractButton*>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), QStringLiteral("Open user manual in browser"));
    row->click();
    // Comparing the whole list checks the address and also that one click opens it once.
    EXPECT_EQ(opened, QList<QUrl>{manual});
}

} // namespace
} // namespace mirelo
