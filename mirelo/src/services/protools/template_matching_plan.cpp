/*
 * Turns a track-list reply into lookup tables and answers the questions of template matching from
 * them, without calling Pro Tools. Routes are grouped by template, and each group's template is
 * resolved to one track to duplicate. Comparing the tables read before and after duplication gives
 * the new tracks, which are then matched by position with the group's incoming tracks to find
 * those of another width.
 */
#include "services/protools/template_matching_plan.h"

#include <algorithm>

#include "ptsl_frame.h"

namespace mirelo {
namespace {

// Whether `track` lies inside `folder` at any depth; a loop in the parent chain ends the walk.
bool insideFolder(const TemplateTrackTable& table, const std::string& track,
                  const std::string& folder) {
    // Reply data could name two folders as each other's parent; without this set the walk would
    // then never end.
    std::set<std::string> seen;
    auto parentOf = [&table](const std::string& name) {
        auto it = table.parent.find(name);
        return it == table.parent.end() ? std::string() : it->second;
    };
    // The walk starts at the parent, so a folder does not count as lying inside itself.
    for (std::string at = parentOf(track); !at.empty(); at = parentOf(at)) {
        if (!seen.insert(at).second)
            return false;
        if (at == folder)
            return true;
    }
    return false;
}

int widthOf(const TemplateTrackTable& table, const std::string& name, int otherwise) {
    auto it = table.width.find(name);
    return it == table.width.end() ? otherwise : it->second;
}

} // namespace

std::string jsonText(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

TemplateTrackTable templateTrackTableOf(const OrderedJson& trackListReply) {
    TemplateTrackTable table;
    auto list = trackListReply.find("track_list");
    if (list == trackListReply.end() || !list->is_array())
        return table;
    for (const auto& entry : *list) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
            continue;
        const std::string name = entry["name"].get<std::string>();
        table.order.push_back(name);
        table.names.insert(name);
        // Every channel count but 2 is stored as 1, so widths compare as stereo or not.
        table.width[name] = formatChannels(jsonText(entry, "format")) == 2 ? 2 : 1;
        table.type[name] = jsonText(entry, "type");
        // A name met twice stands twice in `order`, while the maps hold the values of its last
        // entry.
        table.parent[name] = jsonText(entry, "parent_folder_name");
    }
    return table;
}

std::vector<TemplateGroup>
groupTemplateRouting(const std::vector<std::pair<std::string, std::string>>& routing) {
    std::vector<TemplateGroup> groups;
    std::map<std::string, std::size_t> at;
    for (const auto& [sessionName, templateName] : routing) {
        if (templateName.empty())
            continue;
        // An index is kept because push_back may move the groups. Routes a->X, b->Y, c->X give X
        // at 0 with a and c, and Y at 1 with b.
        auto [it, added] = at.emplace(templateName, groups.size());
        if (added)
            groups.push_back({templateName, {}});
        groups[it->second].incoming.push_back(sessionName);
    }
    return groups;
}

TemplateSource templateSourceOf(const TemplateTrackTable& table, const std::string& templateName) {
    if (!table.names.contains(templateName))
        return {TemplateSource::Kind::missing, {}, 1};
    const std::string& type = table.type.at(templateName);
    if (!isFolderTrackType(type))
        return {TemplateSource::Kind::track, templateName, widthOf(table, templateName, 1)};
    // at() finds a type for every listed name, as templateTrackTableOf fills both together.
    auto member = std::find_if(table.order.begin(), table.order.end(), [&](const auto& name) {
        return isAudioTrackType(table.type.at(name)) && insideFolder(table, name, templateName);
    });
    if (member == table.order.end())
        return {TemplateSource::Kind::emptyFolder, {}, 1};
    return {TemplateSource::Kind::folderMember, *member, widthOf(table, *member, 1)};
}

std::vector<std::string> addedTracks(const TemplateTrackTable& before,
                                     const TemplateTrackTable& after) {
    std::set<std::string> known = before.names;
    std::vector<std::string> added;
    for (const auto& name : after.order)
        if (known.insert(name).second)
            added.push_back(name);
    return added;
}

std::vector<std::string> duplicatesToConvert(const TemplateTrackTable& table,
                                             const std::vector<std::string>& incoming,
                                             const std::vector<std::string>& duplicates,
                                             int width) {
    std::vector<std::string> convert;
    // Stops at the shorter list. With width 2, incoming widths 2, 1, 1 and two duplicates, only
    // the second duplicate is returned.
    for (std::size_t j = 0; j < incoming.size() && j < duplicates.size(); ++j)
        if (widthOf(table, incoming[j], width) != width)
            convert.push_back(duplicates[j]);
    return convert;
}

} // namespace mirelo
