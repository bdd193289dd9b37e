// The AppleScript texts of track reordering: the two context-menu moves and the scroll to a
// track, and where the click tool is found. A script's text never changes with its input:
// track names and paths travel as its arguments (`on run argv`).
#pragma once

#include <string>
#include <vector>

namespace mirelo {

// One script and the arguments it is run with.
struct AppleScript {
    std::string text;
    std::vector<std::string> arguments;
};

// The context-menu move of the track named `trackName` (with whatever else is selected) into
// the temporary folder "??": control-click on the track's name button with cliclick at
// `clickPath`, then "move" ▸ "??".
AppleScript moveTrackScript1(const std::string& trackName, const std::string& clickPath);
// The same move out of the folder to the top level: "move" ▸ "Top".
AppleScript moveTrackScript2(const std::string& trackName, const std::string& clickPath);
// Makes Pro Tools scroll its edit window to the selected track `trackName`, whose position in
// the track list is `trackIndex` (from 1): control-; and control-P, in the order the index
// asks for.
AppleScript scrollToTrackScript(const std::string& trackName, int trackIndex);

// cliclick, shipped with the AAF service: "<applicationDir>/../lib/mirelo/weaver.dist/bin/
// cliclick", which holds for an installed application and for a build tree alike.
std::string getClickPath(const std::string& applicationDir);
// The same beside the running program.
std::string getClickPath();

} // namespace mirelo
