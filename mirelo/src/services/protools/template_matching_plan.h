// What template matching decides from the track lists it reads: which session tracks go to
// which template track, the track each group duplicates, the duplicates Pro Tools made and
// which of them change width. PstlService::applyTemplateMatching runs it against Pro Tools.
#pragma once

#include "ptsl_frame.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mirelo {

// The text at `key` of a JSON object; "" when it is absent or no text.
std::string jsonText(const OrderedJson& object, const char* key);

// One track-list reply by name; of two tracks of one name the later counts.
struct TemplateTrackTable {
    std::vector<std::string> order; // every named track, in Pro Tools' order
    std::set<std::string> names;
    std::map<std::string, int> width; // 2 for a stereo track, else 1
    std::map<std::string, std::string> type;
    std::map<std::string, std::string> parent; // "" when in no folder
};
// Elements without a text name are passed over.
TemplateTrackTable templateTrackTableOf(const OrderedJson& trackListReply);

// The session tracks routed to one template track, in routing order.
struct TemplateGroup {
    std::string templateName;
    std::vector<std::string> incoming;
    friend bool operator==(const TemplateGroup&, const TemplateGroup&) = default;
};
// Groups in the order their template is first named; routes to an empty name are dropped.
std::vector<TemplateGroup>
groupTemplateRouting(const std::vector<std::pair<std::string, std::string>>& routing);

// The track a group duplicates.
struct TemplateSource {
    enum class Kind {
        track,        // the template track itself
        folderMember, // the template is a folder: its first audio track at any depth
        missing,      // the session has no track of the template's name
        emptyFolder,  // the template is a folder without an audio track inside
    };
    Kind kind = Kind::missing;
    std::string track;
    int width = 1; // of `track`
    friend bool operator==(const TemplateSource&, const TemplateSource&) = default;
};
TemplateSource templateSourceOf(const TemplateTrackTable& table, const std::string& templateName);

// The names `after` holds that `before` did not, in `after`'s order, each once.
std::vector<std::string> addedTracks(const TemplateTrackTable& before,
                                     const TemplateTrackTable& after);

// Of the duplicates, paired in order with the incoming tracks, those whose incoming track has
// another width than `width`; an incoming track the table lacks counts as of `width`.
std::vector<std::string> duplicatesToConvert(const TemplateTrackTable& table,
                                             const std::vector<std::string>& incoming,
                                             const std::vector<std::string>& duplicates, int width);

} // namespace mirelo
