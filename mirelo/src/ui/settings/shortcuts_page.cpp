/*
 * Shows a fixed table of keyboard shortcuts as a settings page. The constructor walks the groups
 * in table order and turns each into a SettingsBlock, with one row per shortcut: its label on the
 * left and a KeyBadge for each key on the right. The table is display text and binds no keys here,
 * so a changed key binding has to be entered in it as well.
 */
#include "ui/settings/shortcuts_page.h"

#include "ui/common/look.h"
#include "ui/settings/settings_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace mirelo {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order of groups, shortcuts and keys is the order on screen.
const std::vector<ShortcutGroup>& shortcutGroups() {
    static const std::vector<ShortcutGroup> groups = {
        {QStringLiteral("Playback"),
         {{QStringLiteral("Play / Pause"), {QStringLiteral("Space")}},
          {QStringLiteral("Return to start"), {QStringLiteral("↵")}},
          {QStringLiteral("Toggle loop"), {QStringLiteral("L")}}}},
        {QStringLiteral("Timeline navigation"),
         {{QStringLiteral("Move playhead back 1 second"), {QStringLiteral("←")}},
          {QStringLiteral("Move playhead forward 1 second"), {QStringLiteral("→")}},
          {QStringLiteral("Jump to previous clip"), {QStringLiteral("⇧"), QStringLiteral("←")}},
          {QStringLiteral("Jump to next clip"), {QStringLiteral("⇧"), QStringLiteral("→")}},
          {QStringLiteral("Select previous track"), {QStringLiteral("↑")}},
          {QStringLiteral("Select next track"), {QStringLiteral("↓")}},
          {QStringLiteral("Zoom in"), {QStringLiteral("T")}},
          {QStringLiteral("Zoom out"), {QStringLiteral("R")}},
          {QStringLiteral("Vertical zoom in"),
           {QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("↑")}},
          {QStringLiteral("Vertical zoom out"),
           {QStringLiteral("⌥"), QStringLiteral("⌃"), QStringLiteral("↓")}}}},
        {QStringLiteral("Tracks"),
         {{QStringLiteral("Toggle solo"), {QStringLiteral("⇧"), QStringLiteral("S")}},
          {QStringLiteral("Toggle mute"), {QStringLiteral("⇧"), QStringLiteral("M")}},
          {QStringLiteral("Clear all solos"),
           {QStringLiteral("⇧"), QStringLiteral("⌘"), QStringLiteral("S")}},
          {QStringLiteral("Clear all mutes"),
           {QStringLiteral("⇧"), QStringLiteral("⌘"), QStringLiteral("M")}}}},
        {QStringLiteral("Edit"),
         {{QStringLiteral("Undo"), {QStringLiteral("⌘"), QStringLiteral("Z")}},
          {QStringLiteral("Redo"), {QStringLiteral("⇧"), QStringLiteral("⌘"), QStringLiteral("Z")}},
          {QStringLiteral("Toggle move mode"), {QStringLiteral("E")}},
          {QStringLiteral("Switch between original and classified session"),
           {QStringLiteral("⇧"), QStringLiteral("⌘"), QStringLiteral("G")}}}},
    };
    return groups;
}

ShortcutsPage::ShortcutsPage(QWidget* parent) : QWidget(parent) {
    auto* column = buildPageColumn(*this, QLatin1String(title));
    for (const auto& group : shortcutGroups()) {
        std::vector<QWidget*> rows;
        for (const auto& shortcut : group.shortcuts) {
            // The page is only the first parent; the block's box takes the row over when the block
            // is built.
            auto* row = new QWidget(this);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(14, 9, 14, 9);
            line->setSpacing(badgeGap);
            auto* label = new QLabel(shortcut.label, row);
            label->setFont(look::font(14));
            look::setTextColour(*label, look::primaryText());
            // The label takes the spare width, which pushes the badges together at the right edge.
            line->addWidget(label, 1);
            // Each key gets its own badge, so "Vertical zoom in" ends in three: ⌥, ⌃ and ↑.
            for (const auto& key : shortcut.keys)
                line->addWidget(new KeyBadge(key, row));
            rows.push_back(row);
        }
        column->addWidget(new SettingsBlock(group.title, std::move(rows), this));
    }
    // Takes up the height left over, so the blocks stay at the top and don't spread out on a tall
    // page.
    column->addStretch(1);
}

} // namespace mirelo
