/*
 * Turns stored template and category data into what the settings show: colours, short labels and
 * the category order. The functions keep no state and work from their arguments alone.
 * trackColorForName() leaves the hex reading to ptColorFromHex(), and reorderedCategories() moves
 * an entry within the list from listedCategories() before merging it back.
 */
#include "ui/settings/category_colors.h"

#include "core/operations/color_mapping.h"

#include <algorithm>

namespace mirelo {
namespace {

bool isListed(Category category) {
    return category != Category::unknown && category != Category::others;
}

} // namespace

Color ptColorFromHex(const QString& text) {
    QString digits = text;
    digits.remove(u'#');
    bool read = false;
    const qulonglong value = digits.toULongLong(&read, 16);
    // Empty text and hex too long for 64 bits also fail the read.
    if (!read)
        return {unreadableTrackColor};
    // "FF8800" carries no alpha and becomes 0xFFFF8800; "80FF8800" goes on to the last return and
    // keeps its alpha of 0x80.
    if (digits.size() == 6)
        return {0xFF000000u | std::uint32_t(value)};
    return {std::uint32_t(value & 0xFFFFFFFFu)};
}

std::optional<Color> trackColorForName(const std::optional<std::vector<TemplateTrack>>& tracks,
                                       const QString& name) {
    if (!tracks || name.isEmpty())
        return std::nullopt;
    const auto found = std::find_if(tracks->begin(), tracks->end(), [&](const TemplateTrack& t) {
        return t.name == name && !t.color.isEmpty();
    });
    if (found == tracks->end())
        return std::nullopt;
    return ptColorFromHex(found->color);
}

QString trackButtonText(const std::optional<QString>& track) {
    if (!track)
        return QStringLiteral("Select track");
    if (track->size() <= trackButtonNameLimit)
        return *track;
    return track->left(trackButtonNameLimit) + QStringLiteral("\u2026");
}

std::optional<QString> templateDisplayName(const std::optional<QString>& path) {
    if (!path)
        return std::nullopt;
    QString name = path->section(u'/', -1);
    // The longer suffix goes first: removing ".ptx" first would turn "Mix.ptxt" into "Mixt".
    name.remove(QStringLiteral(".ptxt"));
    name.remove(QStringLiteral(".ptx"));
    return name;
}

std::vector<Category> listedCategories(const std::vector<Category>& order) {
    std::vector<Category> listed;
    std::copy_if(order.begin(), order.end(), std::back_inserter(listed), isListed);
    return listed;
}

std::vector<Category> reorderedCategories(const std::vector<Category>& order, int from, int to) {
    std::vector<Category> listed = listedCategories(order);
    const int count = int(listed.size());
    if (from < 0 || from >= count || to < 0 || to > count)
        return order;
    const Category moved = listed[std::size_t(from)];
    listed.erase(listed.begin() + from);
    // For A, B, C with from 0 and to 2, erasing A shifts the others down, so it goes in at 1: B,
    // A, C. A to equal to the count puts it last.
    listed.insert(listed.begin() + (from < to ? to - 1 : to), moved);
    // The listed categories fill the listed places of the old order; unknown and others stay.
    std::vector<Category> next = order;
    auto source = listed.begin();
    // The number of listed entries has not changed, so source supplies exactly one for each listed
    // slot.
    for (Category& slot : next)
        if (isListed(slot))
            slot = *source++;
    return next;
}

} // namespace mirelo
