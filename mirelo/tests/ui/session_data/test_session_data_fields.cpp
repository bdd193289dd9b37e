// The options column's fields: the commit rules as tables, then the timecode input, the
// handle-size editor and the column's blocks and rows driven with the keyboard and the mouse
// over the real sessionData.json notifier.
#include "session_data_test_support.h"
#include "ui/common/buttons.h"
#include "ui/session_data/inline_handle_size_editor.h"
#include "ui/session_data/session_data_content.h"
#include "ui/session_data/session_data_fields.h"
#include "ui/session_data/timecode_input.h"
#include "ui/settings/settings_rows.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using testing_support::pump;
using testing_support::SessionDataWorld;
using TimecodeField = timecode_fields::Field;

TEST(SessionDataFields, TimecodeParsingAndCommits) {
    using Parts = timecode_fields::Parts;
    struct ParseCase {
        const char* value;
        Parts parts;
    };
    // A value needs exactly four parts, or all fields read as zeros. Parts shorter than two
    // characters are filled up with zeros: "123:4::5" splits into 123, 4, nothing and 5, and gives
    // 123, 04, 00 and 05.
    const ParseCase parses[] = {
        {"01:00:00:00", {"01", "00", "00", "00"}},
        {"1:2:3:4", {"01", "02", "03", "04"}},
        {"10:00:00", {"00", "00", "00", "00"}}, // three parts
        {"", {"00", "00", "00", "00"}},
        {"1:2:3:4:5", {"00", "00", "00", "00"}},
        {"123:4::5", {"123", "04", "00", "05"}}, // longer parts stay whole
    };
    for (const ParseCase& c : parses) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(timecode_fields::parse(QString::fromUtf8(c.value)), c.parts);
    }

    struct CommitCase {
        TimecodeField field;
        const char* text;
        const char* committed;
    };
    // A number above its field's range drops to the highest value: 23 for hours, 59 for minutes
    // and seconds, 29 for frames. Text that is no number, a negative number and an empty field all
    // give "00". The result has two digits, so "7" becomes "07".
    const CommitCase commits[] = {
        {TimecodeField::minutes, "73", "59"}, {TimecodeField::hours, "ab", "00"},
        {TimecodeField::hours, "24", "23"},   {TimecodeField::seconds, "60", "59"},
        {TimecodeField::frames, "45", "29"},  {TimecodeField::frames, "5", "05"},
        {TimecodeField::hours, "-3", "00"},   {TimecodeField::hours, "", "00"},
        {TimecodeField::minutes, "7", "07"},
    };
    for (const CommitCase& c : commits) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timecode_fields::commit(c.field, QString::fromUtf8(c.text)), c.committed);
    }
    // Joining pads each part by itself, so parts may come straight from the fields without a
    // commit before.
    EXPECT_EQ(timecode_fields::join({"1", "02", "3", "29"}), "01:02:03:29");
}

TEST(SessionDataFields, HandleSizesSourceLineAndSteps) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> size;
    };
    // The upper limit belongs to the range: 10000000 is taken and 10000001 is not. A refused text
    // gives std::nullopt and is never clipped to the limit, unlike a timecode field; zero is a
    // valid size and must not be confused with a refusal.
    const Case cases[] = {
        {"0", 0},
        {"1000", 1000},
        {"10000000", 10'000'000},
        {"10000001", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999", std::nullopt}, // too large to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(handle_size::fromText(QString::fromUtf8(c.text)), c.size);
    }
    // The dot and the name go together: with an empty name the line ends after the kind of source
    // and leaves no loose separator.
    EXPECT_EQ(sessionDataSourceLine(true, "Reel 1"), "From AAF \u00B7 Reel 1");
    EXPECT_EQ(sessionDataSourceLine(true, ""), "From AAF");
    EXPECT_EQ(sessionDataSourceLine(false, "Mix"), "From PTX \u00B7 Mix");
    EXPECT_EQ(sessionDataSourceLine(false, ""), "From PTX");
    // The flag moves both numbers up by one, from 2 and 3 to 3 and 4.
    EXPECT_EQ(sessionDataSteps(false), std::pair(2, 3));
    EXPECT_EQ(sessionDataSteps(true), std::pair(3, 4));
}

class SessionDataColumn : public ::testing::Test {
protected:
    void SetUp() override {
        applyDarkTheme(*qApp);
        // Waits for the notifier to finish its first load before a test stores anything, as a read
        // that ended later could replace the stored values.
        ASSERT_TRUE(QTest::qWaitFor([&] { return world.sessionData.isLoaded(); }, 5000));
        world.load({{"Dia 1"}});
        window.resize(520, 900);
    }
    SessionDataContent& open(bool organize = false) {
        content = new SessionDataContent(
            {world.sessionData, world.project, world.manifest, world.print}, organize, &window);
        content->resize(500, 880);
        window.show();
        content->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Qt reports a focus widget only in the active window, so without this the hasFocus()
        // checks and the commits on losing focus would not work.
        window.activateWindow();
        pump();
        return *content;
    }
    // Only for a column opened without the organise flag; with it there is no timecode input to
    // ask.
    QLineEdit* field(TimecodeField which) { return content->timecodeInput()->field(which); }
    // A tap in a field, which selects its whole text.
    QLineEdit* tap(TimecodeField which) {
        // Because the click selects the old text, keys typed next replace it and are not appended:
        // "73" typed over "00" leaves "73".
        QTest::mouseClick(field(which), Qt::LeftButton);
        pump();
        return field(which);
    }
    // A reference to the notifier's current value, so each call sees the latest change.
    const SessionData& stored() const { return world.sessionData.value(); }
    // The stored options as the file holds them now.
    QString target() const { return stored().timecodeMapTarget; }

    // Destroyed in reverse order: the window deletes the content, its child, while the notifiers
    // the content refers to are still there.
    SessionDataWorld world;
    testing_support::DialogGround window;
    QPointer<SessionDataContent> content;
};

TEST_F(SessionDataColumn, TheTimecodeFieldsClampCommitAndMoveOn) {
    // The mapping has to be this one, or the row with the fields is disabled and takes no keys.
    ASSERT_TRUE(world.sessionData.setTimecodeMapping(TimecodeMappingOption::mapStartTimecode));
    ASSERT_TRUE(world.sessionData.setTimecodeMapTarget(QStringLiteral("01:00:00:00")));
    open();
    ASSERT_TRUE(content->row("Map start timecode to")->isRowEnabled());

    QTest::keyClicks(tap(TimecodeField::minutes), "73");
    pump();
    // 73 minutes are clamped to 59, and the other three parts go into the stored target unchanged.
    EXPECT_EQ(target(), "01:59:00:00");
    EXPECT_EQ(field(TimecodeField::minutes)->text(), "59");
    EXPECT_TRUE(field(TimecodeField::seconds)->hasFocus()) << "two characters move the focus on";
    EXPECT_EQ(field(TimecodeField::seconds)->selectedText(), "00");

    QTest::keyClicks(tap(TimecodeField::hours), "ab");
    pump();
    EXPECT_EQ(target(), "00:59:00:00");

    // One character and Enter commits; leaving a field commits nothing.
    QTest::keyClicks(tap(TimecodeField::frames), "5");
    // A single character is not yet a commit, so the target keeps its old frames until Enter.
    EXPECT_EQ(target(), "00:59:00:00");
    QTest::keyClick(field(TimecodeField::frames), Qt::Key_Return);
    pump();
    EXPECT_EQ(target(), "00:59:00:05");
    EXPECT_EQ(field(TimecodeField::frames)->text(), "05");
    QTest::keyClicks(tap(TimecodeField::seconds), "4");
    tap(TimecodeField::hours);
    EXPECT_EQ(target(), "00:59:00:05");
    EXPECT_EQ(field(TimecodeField::seconds)->text(), "4") << "an uncommitted field keeps its text";

    // Two characters in the frames field commit without moving the focus.
    QTest::keyClicks(tap(TimecodeField::frames), "12");
    pump();
    // The "4" left in the seconds field joins in here: a commit builds the target from all four
    // fields as shown, and joining pads it to 04.
    EXPECT_EQ(target(), "00:59:04:12") << "the frames commit takes the seconds as they show";
    EXPECT_TRUE(field(TimecodeField::frames)->hasFocus());

    // A target stored with three parts shows as zeros until a field commits.
    ASSERT_TRUE(world.sessionData.setTimecodeMapTarget(QStringLiteral("10:00:00")));
    pump();
    for (const TimecodeField which : timecode_fields::allFields)
        EXPECT_EQ(field(which)->text(), "00");
    // Showing a value it cannot split writes nothing back; the stored text stays as it was.
    EXPECT_EQ(target(), "10:00:00");
}

TEST_F(SessionDataColumn, TheHandleSizeTakesZeroToTenMillion) {
    // The handle size can be edited only while the audio is consolidated from the source.
    ASSERT_TRUE(world.sessionData.setAudioMediaOption(AudioMediaOption::consolidateFromSource));
    ASSERT_TRUE(world.sessionData.setHandleSize(1000));
    open();
    QLineEdit* size = content->handleSizeEditor()->field();
    EXPECT_EQ(size->text(), "1000");
    struct Case {
        const char* typed;
        bool enter; // else the field loses the focus
        std::int64_t stored;
        const char* shown;
    };
    // The cases run in this order on one editor, and the refused ones depend on it: 10000001 and
    // the empty text both fall back to the 10000000 stored by the first case, in the file's value
    // and in the field.
    const Case cases[] = {
        {"10000000", false, 10'000'000, "10000000"},
        {"10000001", true, 10'000'000, "10000000"},
        {"", true, 10'000'000, "10000000"},
        {"250", true, 250, "250"},
        {"x7", true, 7, "7"}, // digits only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The field needs the focus first, as clearFocus() on a field without it would end no
        // editing and commit nothing.
        size->setFocus();
        size->selectAll();
        // The old text is deleted by a key of its own, so that the case typing nothing really
        // leaves an empty field.
        QTest::keyClick(size, Qt::Key_Backspace);
        // With "x7" the field turns away the letter as it is typed, so 7 is what gets committed.
        QTest::keyClicks(size, c.typed);
        if (c.enter)
            QTest::keyClick(size, Qt::Key_Return);
        else
            size->clearFocus();
        pump();
        EXPECT_EQ(stored().handleSize, c.stored);
        EXPECT_EQ(size->text(), c.shown);
    }
    // A size stored elsewhere (the file read late) shows at once.
    ASSERT_TRUE(world.sessionData.setHandleSize(42));
    // No pump stands before this check: the editor takes the new size within the setter's own
    // call.
    EXPECT_EQ(size->text(), "42");
}

TEST_F(SessionDataColumn, BlocksRowsAndWhatIsEnabled) {
    open();
    EXPECT_EQ(content->blockTitles(),
              (QStringList{"Session Data", "Main Playlist Options", "Media Options",
                           "Timecode Mapping Options", "Sample Rate Conversion Options"}));
    EXPECT_NE(content->row("Dest Sample Rate: 48000 Hz"), nullptr);
    // Checked here as the counterpart to the end of the test, where a manifest brings the note in.
    EXPECT_EQ(content->row(SessionDataContent::multiAafNote), nullptr);

    // A checkbox row stores the opposite at a tap on the row or on its switch.
    OptionRow* gain = content->row("Import Clip Gain");
    // Clicks the row near its left edge, away from the switch, to test the row's own handling.
    QTest::mouseClick(gain, Qt::LeftButton, {}, QPoint(20, gain->height() / 2));
    EXPECT_TRUE(stored().importClipGain);
    // Goes from true back to false. If the switch and the row behind it both acted on the click,
    // the value would flip twice and stay true.
    QTest::mouseClick(gain->control(), Qt::LeftButton);
    EXPECT_FALSE(stored().importClipGain);

    // Disabled rows stay disabled: a tap changes nothing, yet they show the stored value.
    ASSERT_TRUE(world.sessionData.setMainPlaylistOption(MainPlaylistOption::overlayNewOnExisting));
    ASSERT_TRUE(world.sessionData.setAdjustSessionStartToMatchSource(true));
    pump();
    for (const char* label :
         {"Import - Overlay New On Existing", "Adjust Session Start Time to Match Source"}) {
        SCOPED_TRACE(label);
        OptionRow* row = content->row(label);
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->isRowEnabled());
        EXPECT_FALSE(row->isEnabled());
        // Called directly, as a mouse click would not reach a disabled widget; tap() has to refuse
        // by itself.
        row->tap();
    }
    // The casts here are unchecked, so the row's control must really be of the named type.
    EXPECT_TRUE(static_cast<RadioDot*>(content->row("Import - Overlay New On Existing")->control())
                    ->isOn());
    EXPECT_TRUE(static_cast<SmallCheckbox*>(
                    content->row("Adjust Session Start Time to Match Source")->control())
                    ->value());
    EXPECT_EQ(stored().mainPlaylistOption, MainPlaylistOption::overlayNewOnExisting);
    EXPECT_TRUE(stored().adjustSessionStartToMatchSource);
    // The same call on an enabled row does store its option, which proves that the taps above were
    // refused and not merely lost.
    content->row("Do Not Import")->tap();
    EXPECT_EQ(stored().mainPlaylistOption, MainPlaylistOption::doNotImport);
    // A click on a radio dot chooses its option as a tap on its row does.
    QTest::mouseClick(content->row("Import - Replace Existing")->control(), Qt::LeftButton);
    EXPECT_EQ(stored().mainPlaylistOption, MainPlaylistOption::replaceExisting);

    // The handle size follows the audio media option; the map target the mapping.
    const auto enabled = [&](const char* label) {
        // Pumps before looking the row up, so that the answer reflects the last change, and finds
        // it by label each time instead of keeping a pointer.
        pump();
        return content->row(QString::fromUtf8(label))->isRowEnabled();
    };
    const auto choose = [&](const char* label, auto value) {
        // The dropdown is driven by the enum's integer value, which has to be the value its
        // entries carry.
        static_cast<TarvoDropdownButton*>(content->row(QString::fromUtf8(label))->control())
            ->choose(int(value));
    };
    EXPECT_FALSE(enabled("Handle Size")) << "copy from source is the default";
    choose("Audio Media Options", AudioMediaOption::consolidateFromSource);
    EXPECT_TRUE(enabled("Handle Size"));
    choose("Audio Media Options", AudioMediaOption::copyFromSource);
    EXPECT_FALSE(enabled("Handle Size"));
    EXPECT_FALSE(enabled("Map start timecode to"));
    choose("Timecode Mapping", TimecodeMappingOption::mapStartTimecode);
    EXPECT_TRUE(enabled("Map start timecode to"));
    EXPECT_EQ(stored().timecodeMapping, TimecodeMappingOption::mapStartTimecode);

    // Choosing the stored value calls its setter again.
    int changes = 0;
    // The listener writes to `changes` through a reference, so the counter is declared first and
    // outlives the subscription.
    const Subscription counting = world.sessionData.listen([&](const SessionData&) { ++changes; });
    choose("Video Media Options", VideoMediaOption::linkToSource);
    EXPECT_EQ(changes, 1);

    // With a multi-AAF manifest the note leads the timecode block.
    world.manifest.setValue(MultiAafManifest{});
    pump();
    // An empty manifest is enough for the note: what counts is that there is one, not what it
    // lists.
    EXPECT_NE(content->row(SessionDataContent::multiAafNote), nullptr);
}

TEST_F(SessionDataColumn, TheOrganizeFlagHidesTheImportOnlyBlocks) {
    open(true);
    // Two of the five titles are gone, "Session Data" and "Timecode Mapping Options"; the other
    // three keep their order.
    EXPECT_EQ(content->blockTitles(), (QStringList{"Main Playlist Options", "Media Options",
                                                   "Sample Rate Conversion Options"}));
    // What the flag leaves out is not built at all, rather than hidden, so looking it up gives
    // null.
    EXPECT_EQ(content->timecodeInput(), nullptr);
    EXPECT_EQ(content->row("Import Clip Gain"), nullptr);
}

} // namespace
} // namespace mirelo
