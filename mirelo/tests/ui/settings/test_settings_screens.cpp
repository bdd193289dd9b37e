// Screenshots of the settings dialog for review: every page, the export categories editor with
// routes, the preset menu and the save dialog. Saved as ui-review/settings-*.png (with -xvfb
// when drawn on the virtual X display).
#include "settings_ui_support.h"

#include "ui/settings/export_categories_editor.h"
#include "ui/settings/player_page.h"
#include "ui/settings/preset_bar.h"
#include "ui/settings/settings_notice.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// Two devices at once.
class ListedDevices final : public OutputDeviceControl {
public:
    // Finishes without waiting for anything, so the device page has its list as soon as it asks.
    QCoro::Task<Result<QList<AudioOutputDevice>>> getOutputDevices() override {
        co_return QList<AudioOutputDevice>{{0, QStringLiteral("Built-in Output")},
                                           {1, QStringLiteral("USB Audio Interface")}};
    }
    // Accepts any id and keeps nothing.
    QCoro::Task<Result<void>> setOutputDevice(int) override { co_return Result<void>{}; }
};

class SettingsScreens : public testing_support::SettingsScreenTest {
protected:
    // The file name depends on the platform plugin: "import" becomes "settings-import-xvfb" under
    // xcb and "settings-import" elsewhere, so the pictures of the two don't overwrite each other.
    void save(QWidget& widget, const QString& name) {
        const bool xvfb = QGuiApplication::platformName() == QStringLiteral("xcb");
        testing_support::saveForReview(widget, QStringLiteral("settings-") + name +
                                                   (xvfb ? QStringLiteral("-xvfb") : QString()));
    }
    // Switches the page first, gives it time, and then takes the whole window rather than the
    // dialog, so the picture includes what lies around the dialog.
    void show(SettingsDialog& dialog, SettingsPage page, const QString& name) {
        dialog.selectPage(page);
        QTest::qWait(50); // the device list and layouts settle
        flush();
        save(*window, name);
    }
    ListedDevices devices;
};

TEST_F(SettingsScreens, EveryPage) {
    settle();
    // Both presets are stored before the dialog is opened, and the first entry of the list is
    // applied below, which needs the list not to be empty.
    ASSERT_TRUE(
        settings->settingsPresets().savePreset(QStringLiteral("Feature film"), {}, std::nullopt));
    ASSERT_TRUE(settings->settingsPresets().savePreset(
        QStringLiteral("A preset with a rather long name for a menu"), {}, std::nullopt));
    // The file comes first, since the notifier reads it on loading. The name matches the second
    // entry of ListedDevices, so the saved device is one that the page can find.
    write("audio_device.txt", "USB Audio Interface");
    audioDevice = loaded<AudioDeviceNotifier>();
    auto made = partners();
    // Puts the fixed list in place of the fixture's own control. Only its address is passed, and
    // the fixture member outlives the dialog.
    made.outputDevices = &devices;
    window->show();
    auto* dialog = showImportSettingsDialog(*window, std::move(made), true);
    dialog->presetBar().applyPreset(settings->settingsPresets().value().front());

    // The export categories page is not in this list; the other test takes its pictures in several
    // states.
    const std::vector<std::pair<SettingsPage, const char*>> pages = {
        {SettingsPage::visualize, "categories-placeholder"},
        {SettingsPage::import, "import"},
        {SettingsPage::audioDevice, "audio-device"},
        {SettingsPage::shortcuts, "shortcuts"},
        {SettingsPage::reportIssue, "report-issue"},
        {SettingsPage::featureRequest, "feature-request"},
        {SettingsPage::docs, "manual"},
    };
    for (const auto& [page, name] : pages) {
        SCOPED_TRACE(name);
        show(*dialog, page, QLatin1String(name));
    }

    // An edit after the preset: the mark shows in the bar.
    ImportSettings edited = dialog->draft();
    // The draft is changed by altering a copy and handing it back whole. Flipping the value makes
    // it differ from the preset whatever the preset holds.
    edited.createBackup = !edited.createBackup;
    dialog->changeDraft(edited);
    show(*dialog, SettingsPage::import, QStringLiteral("import-edited"));

    QMenu* menu = dialog->presetBar().toggleMenu();
    ASSERT_NE(menu, nullptr);
    QTest::qWait(20);
    save(*menu, QStringLiteral("preset-menu"));
    // Relies on the submenu for loading being the first action of the menu.
    QMenu* load = menu->actions().front()->menu();
    ASSERT_NE(load, nullptr);
    // Opened at the right edge of its parent menu. popup() returns at once, whereas exec() would
    // block the test until the menu closed.
    load->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
    QTest::qWait(20);
    save(*load, QStringLiteral("preset-menu-load"));
    load->close();
    menu->close();

    auto* saveDialog = dialog->presetBar().showSaveDialog();
    QTest::keyClicks(&saveDialog->nameField(), QStringLiteral("Trailer"));
    QTest::qWait(20);
    save(*saveDialog, QStringLiteral("save-preset"));
    // Left through reject, so the typed name is only there for the picture.
    saveDialog->reject();
    dialog->cancel();
    flush();

    // Without an AAF the AAF-only rows are dimmed.
    dialog = open(false);
    show(*dialog, SettingsPage::import, QStringLiteral("import-not-from-aaf"));
    dialog->cancel();
    flush();
}

TEST_F(SettingsScreens, ExportCategoriesEditor) {
    settle();
    auto* dialog = open();
    show(*dialog, SettingsPage::exportCategories, QStringLiteral("export-empty"));
    // Gives null if another page is showing, so the export page has to be selected first.
    auto* editor = qobject_cast<ExportCategoriesEditor*>(dialog->pageContent());
    ASSERT_NE(editor, nullptr);
    // Categories are addressed by position: the first one added is 0, the second 1. The third
    // keeps the name it was created with.
    editor->addCategory();
    editor->renameCategory(0, QStringLiteral("Dialogue stem"));
    editor->addCategory();
    editor->renameCategory(1, QStringLiteral("Music stem"));
    editor->addCategory();
    show(*dialog, SettingsPage::exportCategories, QStringLiteral("export-no-routes"));
    // Two lists of two outputs each, joined by the separator text. The third parsed entry is used
    // below, so at least three have to come out of it.
    settings->exportSetup().setRouteOutputs(parseRouteOutputs(
        "Active. Out 1-2, Active. Out 3-4@@@Tarvo@@@Active. DX Bus, Active. MX Bus"));
    // Fetched again instead of reusing the old pointer, since the page was selected anew and the
    // routes changed in between.
    editor = qobject_cast<ExportCategoriesEditor*>(dialog->pageContent());
    editor->chooseRoute(0, settings->exportSetup().value().routeOutputs[2]);
    flush();
    showSettingsNotice(*editor, QStringLiteral("Read 4 routes from Pro Tools."));
    show(*dialog, SettingsPage::exportCategories, QStringLiteral("export-routes"));
    QMenu* menu = editor->openRouteMenu(0);
    ASSERT_NE(menu, nullptr);
    QTest::qWait(20);
    save(*menu, QStringLiteral("export-route-menu"));
    // The menu goes before the dialog whose editor opened it.
    menu->close();
    dialog->cancel();
    flush();
}

} // namespace
} // namespace mirelo
