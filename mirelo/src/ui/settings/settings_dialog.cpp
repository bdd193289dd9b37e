/*
 * Lays a settings panel over the main window and edits a private copy of the stored import
 * settings. The sidebar picks a page; the pages for categories and import options return a changed
 * draft through changeDraft(), the preset bar through applySettings(), and both end in
 * refreshChrome(), so sidebar and bar follow. submitAndClose() writes the draft to the store and
 * sorts the shown project again, cancel() drops it, and both leave through close(). edited_ guards
 * the draft against changes in the store, modified_ drives the bar's mark, and closing_ keeps the
 * exit from running twice.
 */
#include "ui/settings/settings_dialog.h"

#include "core/operations/sort_project.h"
#include "core/state/multi_aaf_import_manifest_notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/detached_task.h"
#include "core/support/uncaught.h"
#include "io/settings/settings_notifiers.h"
#include "services/protools/export_engine.h"
#include "ui/app/app_context.h"
#include "ui/common/glyphs.h"
#include "ui/common/look.h"
#include "ui/common/qt_file_dialogs.h"
#include "ui/onboarding/onboarding_web_view.h"
#include "ui/settings/export_categories_editor.h"
#include "ui/settings/import_page.h"
#include "ui/settings/player_page.h"
#include "ui/settings/preset_bar.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/shortcuts_page.h"
#include "ui/settings/visualize_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mirelo {
namespace {

// One entry of the sidebar: its label, drawn on a faint ground with an accent edge while its
// page shows.
class SidebarItem : public QAbstractButton {
public:
    SidebarItem(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFont(look::font(14));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setCheckable(false);
    }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {SettingsDialog::sidebarWidth - 24, 36}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (selected_ || underMouse())
            look::paintHoverGround(painter, QRectF(rect()), selected_ ? 0.08 : 0.04);
        if (selected_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(look::accent));
            painter.drawRoundedRect(QRectF(0, 8, 3, height() - 16), 1.5, 1.5);
        }
        painter.setFont(font());
        painter.setPen(selected_ ? look::primaryText() : look::secondaryText());
        painter.drawText(rect().adjusted(14, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool selected_ = false;
};

// The dialog's header: a gear and "Settings".
class SettingsHeader : public QWidget {
public:
    explicit SettingsHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintGlyph(painter, Glyph::gear, QRectF(4, 10, 20, 20), look::primaryText());
        painter.setFont(look::font(18, QFont::Bold));
        painter.setPen(look::primaryText());
        painter.drawText(rect().adjusted(34, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Settings"));
    }
};

// The plain link under the sidebar.
class SidebarLink : public QAbstractButton {
public:
    SidebarLink(const QString& label, QWidget* parent) : QAbstractButton(parent) {
        setText(label);
        setFont(look::font(12));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {SettingsDialog::sidebarWidth - 24, 28}; }
    void setSelected(bool selected) {
        selected_ = selected;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont font = this->font();
        font.setUnderline(true);
        painter.setFont(font);
        painter.setPen(selected_ || underMouse() ? QColor::fromRgba(look::accent)
                                                 : look::secondaryText());
        painter.drawText(rect().adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    bool selected_ = false;
};

} // namespace

// The order counts: the constructor makes one SidebarItem per entry and refreshChrome() pairs them
// again by index. An entry without a page runs an action instead and is never shown as selected.
// The export categories page is not listed, as its link sits below the items.
const std::vector<SidebarEntry>& sidebarEntries() {
    static const std::vector<SidebarEntry> entries = {
        {QStringLiteral("Categories and template"), SettingsPage::visualize},
        {QStringLiteral("Import AAF options"), SettingsPage::import},
        {QStringLiteral("Audio device"), SettingsPage::audioDevice},
        {QStringLiteral("Shortcuts"), SettingsPage::shortcuts},
        {QStringLiteral("Manual"), SettingsPage::docs},
        {QStringLiteral("Onboarding"), std::nullopt},
        {QStringLiteral("Report issue"), SettingsPage::reportIssue},
        {QStringLiteral("Feature request"), SettingsPage::featureRequest},
    };
    return entries;
}

// Drafts taken from the store pass through here and so start with their macros closed. The
// settings come by value, which leaves the store's own copy untouched.
ImportSettings SettingsDialog::withCollapsedMacros(ImportSettings settings) {
    settings.categorySettings.macroExpanded = {};
    return settings;
}

SettingsDialog::SettingsDialog(QWidget& window, SettingsDialogPartners partners, bool isFromAAF)
    : QWidget(&window), window_(window), partners_(std::move(partners)), isFromAAF_(isFromAAF) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    ImportSettingsNotifier& stored = partners_.settings.importSettings();
    draft_ = withCollapsedMacros(stored.value());
    activePresetName_ = stored.activePresetName();

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("settingsPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    // The id selector binds the style to the panel itself; without it the border and ground would
    // also fall on its children.
    panel_->setStyleSheet(QStringLiteral("#settingsPanel { background: #25282E; border: 1px solid "
                                         "rgba(255, 255, 255, 26); border-radius: 4px; }"));

    auto* sidebar = new QVBoxLayout;
    sidebar->setContentsMargins(12, 16, 12, 16);
    sidebar->setSpacing(2);
    sidebar->addWidget(new SettingsHeader(panel_));
    sidebar->addSpacing(12);
    for (const auto& entry : sidebarEntries()) {
        auto* item = new SidebarItem(entry.label, panel_);
        connect(item, &QAbstractButton::clicked, this, [this, entry] {
            // Onboarding has no page: it calls the partner's function, or does nothing when none
            // was given.
            if (entry.page)
                selectPage(*entry.page);
            else if (partners_.openOnboarding)
                partners_.openOnboarding();
        });
        sidebar->addWidget(item);
        sidebarItems_.push_back(item);
    }
    sidebar->addStretch(1);
    auto* exportLink = new SidebarLink(QLatin1String(exportCategoriesLinkText), panel_);
    exportLink_ = exportLink;
    connect(exportLink, &QAbstractButton::clicked, this,
            [this] { selectPage(SettingsPage::exportCategories); });
    sidebar->addWidget(exportLink);
    auto* sidebarBox = new QWidget(panel_);
    sidebarBox->setObjectName(QStringLiteral("settingsSidebar"));
    sidebarBox->setAttribute(Qt::WA_StyledBackground);
    sidebarBox->setStyleSheet(QStringLiteral("#settingsSidebar { background: rgba(0, 0, 0, 38); "
                                             "border-top-left-radius: 4px; "
                                             "border-bottom-left-radius: 4px; }"));
    sidebarBox->setFixedWidth(sidebarWidth);
    sidebarBox->setLayout(sidebar);

    pageArea_ = new QScrollArea(panel_);
    pageArea_->setWidgetResizable(true);
    pageArea_->setFrameShape(QFrame::NoFrame);
    pageArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageArea_->setStyleSheet(look::thinScrollAreaStyle());

    presetBar_ = new PresetBar(
        partners_.settings.settingsPresets(), partners_.settings.exportSetup(),
        partners_.fileDialogs,
        [this](ImportSettings settings, std::optional<QString> name) {
            applySettings(std::move(settings), std::move(name));
        },
        partners_.print, panel_);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(28, 12, 24, 18);
    bottom->setSpacing(10);
    bottom->addWidget(presetBar_);
    bottom->addStretch(1);
    bottom->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [this] { cancel(); }, TarvoButtonVariant::secondary, panel_));
    bottom->addWidget(new TarvoTextButton(
        QStringLiteral("Save"), [this] { submitAndClose(); }, TarvoButtonVariant::primary, panel_));

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    auto* pageMargins = new QVBoxLayout;
    pageMargins->setContentsMargins(28, 24, 10, 0);
    pageMargins->addWidget(pageArea_);
    content->addLayout(pageMargins, 1);
    content->addLayout(bottom);

    auto* row = new QHBoxLayout(panel_);
    // One pixel on each side leaves the panel's border uncovered.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    row->addWidget(sidebarBox);
    row->addLayout(content, 1);

    // The stored settings may change while the dialog is open (their file finishing its read):
    // an unedited draft follows them.
    settingsSubscription_ = stored.listen([this](const ImportSettings&) {
        // Without the test of edited_ a late read of the file would wipe out the user's changes.
        // closing_ covers submitAndClose(), whose own write may notify this listener and would
        // rebuild a page that is about to go.
        if (!edited_ && !closing_)
            redraft();
    });

    window_.installEventFilter(this);
    place();
    rebuildPage();
    refreshChrome();
}

SettingsDialog::~SettingsDialog() {
    window_.removeEventFilter(this);
}

void SettingsDialog::redraft() {
    const ImportSettingsNotifier& stored = partners_.settings.importSettings();
    draft_ = withCollapsedMacros(stored.value());
    activePresetName_ = stored.activePresetName();
    rebuildPage();
    refreshChrome();
}

void SettingsDialog::selectPage(SettingsPage page) {
    // A click on the entry of the page already shown keeps that page and its state. Changing pages
    // builds a new one from draft_, so edits made on an earlier page are still there.
    if (page == page_ && pageContent_)
        return;
    page_ = page;
    rebuildPage();
    refreshChrome();
}

// The two draft pages follow a change in different ways. The import page's controls hold a copy of
// the old draft and must be built again; the categories page takes the new draft in place and
// lives on. For any other page the cast gives null, and only the sidebar and the bar are
// refreshed.
void SettingsDialog::changeDraft(ImportSettings next) {
    draft_ = std::move(next);
    edited_ = true;
    modified_ = true;
    // The page shows the new draft; the old one (whose control is still in its handler) is
    // deleted later.
    if (page_ == SettingsPage::import)
        rebuildPage();
    else if (auto* categories = qobject_cast<VisualizePage*>(pageContent_))
        categories->setSettings(draft_);
    refreshChrome();
}

void SettingsDialog::applySettings(ImportSettings settings, std::optional<QString> presetName) {
    // The active name is stored right away, the settings only with "Save". This call may notify
    // the listener, which would redraft; draft_ is therefore assigned after it, and the chosen
    // settings win.
    if (auto stored = partners_.settings.importSettings().setActivePresetName(presetName); !stored)
        reportUncaught(stored.error());
    draft_ = std::move(settings);
    activePresetName_ = std::move(presetName);
    // What a preset or a file brought counts as the new starting point: the name shows without its
    // mark until the next change.
    edited_ = false;
    modified_ = false;
    rebuildPage();
    refreshChrome();
}

void SettingsDialog::submitAndClose() {
    if (closing_)
        return;
    modified_ = false;
    closing_ = true;
    // A failed write is reported; the new settings are in use for this run all the same.
    if (auto saved = partners_.settings.importSettings().update(draft_, activePresetName_); !saved)
        reportUncaught(saved.error());
    // With a project open, its tracks are put into the draft's category order at once; without one
    // only the settings are saved.
    if (const Project* shown = partners_.project.project()) {
        TrackBlockFn blockOf;
        const auto& manifest = partners_.manifest.value();
        // blockOf stays empty unless there is a manifest in the preserved mode; sortProject() then
        // learns the manifest entry of each track through it. The lambda holds its own copy of the
        // manifest, so it does not depend on the notifier's.
        if (manifest && manifest->importMode == MultiAafImportMode::preserved)
            blockOf = [entries = *manifest](const Track& track) {
                return entries.entryOfTrack(track);
            };
        Project sorted =
            sortProject(*shown, draft_.categorySettings.order, draft_.categorySettings, blockOf);
        // A plain replacement: no undo step, the clip-movement log kept.
        partners_.project.update(LoadResult<Project>{std::move(sorted), std::nullopt},
                                 MovementLog::keep);
    }
    close();
}

// Nothing has to be undone for the draft, as it never reached the store. What works outside it
// stays: the output device, saved presets and the stored name of the active preset.
void SettingsDialog::cancel() {
    if (closing_)
        return;
    closing_ = true;
    close();
}

// The subscription ends first, so no change in the store can rebuild a page behind the hidden
// dialog. Receivers of closed() still find a whole object: deletion waits for the event loop,
// which is needed too because the call can come from a button inside the dialog.
void SettingsDialog::close() {
    settingsSubscription_.cancel();
    hide();
    Q_EMIT closed();
    deleteLater();
}

void SettingsDialog::rebuildPage() {
    QWidget* next = buildPageContent();
    // A margin at the right keeps the page clear of the scroll bar.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 14, 0);
    column->addWidget(next);
    // takeWidget() hands the old page over; left in place, it would be deleted by setWidget() on
    // the spot, although one of its controls may be the caller, still running its handler.
    if (QWidget* old = pageArea_->takeWidget())
        old->deleteLater();
    pageArea_->setWidget(holder);
    pageContent_ = next;
}

QWidget* SettingsDialog::buildPageContent() {
    // The pages come without a parent and get one from the layout in rebuildPage(). Just the first
    // two are given draft_ and a way to change it; what the others do is no part of the draft that
    // "Save" writes.
    switch (page_) {
    case SettingsPage::visualize:
        return new VisualizePage(
            draft_, [this](ImportSettings next) { changeDraft(std::move(next)); },
            VisualizePage::Partners{.ptxTemplate = partners_.settings.ptxTemplate(),
                                    .templateTracks = partners_.settings.templateTracks(),
                                    .proTools = partners_.proTools,
                                    .proToolsManager = partners_.proToolsManager,
                                    .fileDialogs = partners_.fileDialogs,
                                    .focusApp = partners_.focusApp,
                                    .print = partners_.print,
                                    .now = partners_.now});
    case SettingsPage::import:
        return new ImportPage(
            draft_, [this](ImportSettings next) { changeDraft(std::move(next)); }, isFromAAF_);
    case SettingsPage::audioDevice:
        return new PlayerPage(partners_.outputDevices, partners_.audioDevice);
    case SettingsPage::exportCategories:
        return new ExportCategoriesEditor(partners_.settings.exportSetup(), partners_.proTools,
                                          partners_.exportEngine);
    case SettingsPage::shortcuts:
        return new ShortcutsPage;
    case SettingsPage::reportIssue:
        return new ReportIssuePage(partners_.forms, partners_.formOptions);
    case SettingsPage::featureRequest:
        return new FeatureRequestPage(partners_.forms, partners_.formOptions);
    case SettingsPage::docs:
        return new DocsPage(partners_.userManualAddress, partners_.openUrl);
    }
    return new QWidget;
}

void SettingsDialog::refreshChrome() {
    const auto& entries = sidebarEntries();
    // With SettingsPage::audioDevice only entry 2, counted from 0, is lit. With exportCategories
    // no item matches and the link below lights up instead. The casts hold because the constructor
    // fills the list with SidebarItems alone.
    for (std::size_t i = 0; i < entries.size(); ++i)
        static_cast<SidebarItem*>(sidebarItems_[i])
            ->setSelected(entries[i].page && *entries[i].page == page_);
    static_cast<SidebarLink*>(exportLink_)->setSelected(page_ == SettingsPage::exportCategories);
    presetBar_->refresh(draft_, activePresetName_, modified_);
}

void SettingsDialog::place() {
    setGeometry(window_.rect());
    // The panel takes a share of the window and sits in its middle: a panel of 800 px in a window
    // of 1000 starts at x = 100.
    const QSize size(int(window_.width() * widthShare), int(window_.height() * heightShare));
    panel_->setGeometry(
        QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    // The dialog is in no layout of the window, so it learns of a new size only here. The event is
    // passed on, and the window handles it as usual.
    if (watched == &window_ && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void SettingsDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), look::black(0.55));
}

// Presses that no widget in the panel accepts end up here too, hence the test against the panel's
// geometry.
void SettingsDialog::mousePressEvent(QMouseEvent* event) {
    // The barrier: a click outside the panel is a "Cancel".
    if (!panel_->geometry().contains(event->position().toPoint()))
        cancel();
}

// Escape works only while the key reaches the dialog, which is why showImportSettingsDialog()
// gives it the focus.
void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        cancel();
    else
        QWidget::keyPressEvent(event);
}

SettingsDialog* showImportSettingsDialog(QWidget& from, SettingsDialogPartners partners,
                                         bool isFromAAF) {
    // `from` may be any widget; the dialog covers its whole window. It deletes itself after
    // closing, so the returned pointer is good only until then.
    auto* dialog = new SettingsDialog(*from.window(), std::move(partners), isFromAAF);
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    return dialog;
}

// The opener keeps a reference to the context and the pointer to the device control, so both must
// outlive it and its dialogs. outputDevices may be null; the audio page then finds no devices.
SettingsBarButton::Opener settingsDialogOpener(AppContext& context,
                                               OutputDeviceControl* outputDevices) {
    // The file dialogs and the route reader hold no state of their own: one of each serves
    // every dialog this opener shows.
    struct Shared {
        QtFileDialogs fileDialogs;
        ExportEngine exportEngine;
    };
    // Copies of the opener share this object, which lives as long as the last of them.
    auto shared = std::make_shared<Shared>();
    return [&context, outputDevices, shared](QWidget& from, bool isFromAAF) {
        SettingsDialogPartners partners{
            .settings = context.settings(),
            .project = context.project().project,
            .manifest = context.multiAafManifest(),
            .fileDialogs = shared->fileDialogs,
            .audioDevice = context.audioDevice(),
            .proTools = context.proTools(),
            .proToolsManager = context.proToolsManager(),
            .exportEngine = shared->exportEngine,
            .outputDevices = outputDevices,
        };
        // The page covers the whole window, the dialog included, and leaves the window's size
        // as it is when it closes.
        partners.openOnboarding = [window = QPointer<QWidget>(from.window()), &context] {
            // The QPointer turns null with the window, and the call then does nothing.
            if (window)
                fireAndForget(OnboardingWebView::open(
                    *window, onboardingPartners(context.backend(), context.print()), false));
        };
        showImportSettingsDialog(from, std::move(partners), isFromAAF);
    };
}

} // namespace mirelo
