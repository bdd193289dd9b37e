#include "scripts.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace mirelo {
namespace {

// The first line names the action (the command stand-ins recognise a script by it). The track
// name and cliclick's path are arguments; the click command is built with `quoted form of`,
// so neither can end a string or reach the shell as anything but one word.
std::string moveScript(const char* action, const char* menuTarget) {
    return std::string("-- ") + action + R"(
on run argv
	set trackName to item 1 of argv
	set clickPath to item 2 of argv
	tell application "Pro Tools" to activate
	tell application "System Events"
		tell process "Pro Tools"
			set editWindow to first window whose title contains "Edit: "
			set {buttonX, buttonY} to position of pop up button 2 of group (trackName & " - Audio Track ") of editWindow
			set clickPoint to "c:" & ((buttonX - 20) as integer) & "," & ((buttonY + 10) as integer)
			do shell script (quoted form of clickPath) & " kd:ctrl " & (quoted form of clickPoint) & " ku:ctrl"
			keystroke "move"
			key code 124
			keystroke ")" +
           menuTarget + R"("
			key code 36
		end tell
	end tell
end run
)";
}

} // namespace

AppleScript moveTrackScript1(const std::string& trackName, const std::string& clickPath) {
    return {moveScript("moveTrackScript1", "??"), {trackName, clickPath}};
}

AppleScript moveTrackScript2(const std::string& trackName, const std::string& clickPath) {
    return {moveScript("moveTrackScript2", "Top"), {trackName, clickPath}};
}

AppleScript scrollToTrackScript(const std::string& trackName, int trackIndex) {
    // Key code 35 is P, 41 the semicolon; the first track wants the other order.
    const char* keys = trackIndex == 1 ? "\t\t\tkey code 41 using control down\n"
                                         "\t\t\tkey code 35 using control down\n"
                                       : "\t\t\tkey code 35 using control down\n"
                                         "\t\t\tkey code 41 using control down\n";
    return {std::string(R"(-- scrollToTrack
on run argv
	tell application "Pro Tools" to activate
	delay 0.1
	tell application "System Events"
		tell process "Pro Tools"
)") + keys + R"(		end tell
	end tell
end run
)",
            {trackName}};
}

std::string getClickPath(const std::string& applicationDir) {
    return QDir::cleanPath(QString::fromStdString(applicationDir) +
                           QStringLiteral("/../lib/mirelo/weaver.dist/bin/cliclick"))
        .toStdString();
}

std::string getClickPath() {
    return getClickPath(QCoreApplication::applicationDirPath().toStdString());
}

} // namespace mirelo
