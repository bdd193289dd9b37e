/*
 * Builds the home page and turns what the user does on it into calls of the given actions.
 * Dropped, browsed and recent AAFs all meet in routeAafSelection, which sends one file straight to
 * analysis and several through the arrangement screen first. The Pro Tools card and the recent
 * cards are redrawn from the context's state whenever it changes. InitialScreenDialog creates the
 * page over a host window and takes it away again. Work that waits copies what it needs
 * beforehand, because the page may be gone when it resumes.
 */
#include "ui/home/starting_page.h"

#include "core/support/detached_task.h"
#include "io/file_dialogs.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pt_session_watch_notifier.h"
#include "ui/app/app_context.h"
#include "ui/app/window_profile.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/common/onboarding_card.h"
#include "ui/common/qt_file_dialogs.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent,
                  bool wrap = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(wrap);
    look::setTextColour(*label, colour);
    return label;
}

// A rounded panel: its title and subtitle above a body that fills the rest. Files dropped
// anywhere on it go to `onDrop` when it has one.
class SectionPanel : public QWidget {
public:
    SectionPanel(const QString& title, const QString& subtitle, QWidget* parent,
                 std::function<void(const QList<QUrl>&)> onDrop = {})
        : QWidget(parent), onDrop_(std::move(onDrop)) {
        // Without a handler the panel refuses drops. The drop zone inside the import panel does
        // not accept them itself, so Qt passes a drag over it up to this panel.
        setAcceptDrops(bool(onDrop_));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(20, 18, 20, 20);
        column_->setSpacing(4);
        column_->addWidget(
            textLabel(title, look::font(15, QFont::DemiBold), look::primaryText(), this));
        auto* sub = textLabel(subtitle, look::font(12), look::secondaryText(), this, true);
        column_->addWidget(sub);
        column_->addSpacing(14);
    }
    // The same column that holds the title, so widgets added here follow below it and need a
    // stretch factor to fill the remaining height.
    QVBoxLayout& body() { return *column_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(look::white(0.07), 1));
        painter.setBrush(look::white(0.025));
        // The half-pixel inset centres the 1-pixel outline on whole pixels: a panel 100 wide is
        // drawn from 0.5 to 99.5, and its border covers the first and last pixel without being cut
        // off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Any URL is let in at this point; which files are of use is decided after the drop, in
        // aafPaths.
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        const QList<QUrl> urls = event->mimeData()->urls();
        event->acceptProposedAction();
        if (onDrop_)
            onDrop_(urls);
    }

private:
    std::function<void(const QList<QUrl>&)> onDrop_;
    QVBoxLayout* column_;
};

// Brightens under the pointer and runs its action on a click.
class HoverTile : public QWidget {
public:
    HoverTile(Action onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    bool isHovered() const { return hovered_; }

protected:
    // Called after the hover flag has changed and before the repaint, so an override can read
    // isHovered and update its child widgets.
    virtual void hoverChanged() {}
    void enterEvent(QEnterEvent* event) override {
        hovered_ = true;
        hoverChanged();
        update();
        QWidget::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovered_ = false;
        hoverChanged();
        update();
        QWidget::leaveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QWidget::mouseReleaseEvent(event);
        // Counts as a click only when the left button is released inside the tile, so dragging off
        // it cancels. The action runs last because it may replace or close the page the tile is
        // on; no member is read after it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onTap_)
            onTap_();
    }

private:
    Action onTap_;
    bool hovered_ = false;
};

// The dashed drop zone: a tray icon in a small box and three lines of text.
class AafDropZone : public HoverTile {
public:
    AafDropZone(Action onTap, QWidget* parent) : HoverTile(std::move(onTap), parent) {
        setObjectName(QStringLiteral("aafDropZone"));
        setMinimumHeight(170);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 20, 16, 20);
        column->setSpacing(4);
        column->addStretch(1);
        icon_ = new IconBox(Glyph::save, this);
        column->addWidget(icon_, 0, Qt::AlignHCenter);
        column->addSpacing(10);
        for (const auto& [text, font, colour] :
             {std::tuple{QStringLiteral("Drop .aaf files here"), look::font(14, QFont::DemiBold),
                         look::primaryText()},
              std::tuple{QStringLiteral("Drag and drop one or more AAF files here"), look::font(12),
                         look::secondaryText()},
              std::tuple{QStringLiteral("or click to browse"), look::font(12),
                         QColor::fromRgba(look::accent)}}) {
            auto* label = textLabel(text, font, colour, this, true);
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
        }
        column->addStretch(1);
    }

protected:
    // The icon is a widget of its own and does not see the tile's hover state, so it is told here;
    // the outline and fill follow in paintEvent.
    void hoverChanged() override { icon_->setHighlighted(isHovered()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hot = isHovered();
        QPen dashes(hot ? look::white(0.32) : look::white(0.16), 1);
        // 5 on, 4 off: a dash starts every 9 units along the outline.
        dashes.setDashPattern({5, 4});
        // Qt's default square cap lengthens a dash by half the pen width at each end, which would
        // turn 5 on, 4 off into 6 on, 3 off at this width.
        dashes.setCapStyle(Qt::FlatCap);
        painter.setPen(dashes);
        painter.setBrush(hot ? look::white(0.05) : look::white(0.02));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    IconBox* icon_;
};

// One recent AAF: its name, when, and how many tracks.
class RecentCard : public HoverTile {
public:
    // Takes the current time from the caller, so that the cards built in one refresh measure their
    // age from the same moment.
    RecentCard(const RecentAaf& entry, const QDateTime& now, Action onTap, QWidget* parent)
        : HoverTile(std::move(onTap), parent) {
        setObjectName(QStringLiteral("recentCard"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        icon_ = new IconBox(Glyph::clock, this);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = buildEllipsisText(entry.filename, look::primaryText(), this);
        name->setObjectName(QStringLiteral("recentName"));
        texts->addWidget(name);
        auto* when = textLabel(entry.relativeDateLabel(now) + QStringLiteral(" · ") +
                                   QString::number(entry.trackCount) + QStringLiteral(" tracks"),
                               look::font(11.5), look::secondaryText(), this);
        when->setObjectName(QStringLiteral("recentDetail"));
        texts->addWidget(when);
        row->addLayout(texts, 1);
    }

protected:
    void hoverChanged() override { icon_->setHighlighted(isHovered()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(isHovered() ? look::white(0.14) : look::white(0.07), 1));
        painter.setBrush(isHovered() ? look::white(0.06) : look::white(0.03));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    IconBox* icon_;
};

// Fills itself with the page colour. The scrolled content and the bottom bar both use it, so no
// edge shows between them.
class PageGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(look::pageGround));
    }
};

} // namespace

// Builds the widgets first, then subscribes to the context, then fills the cards. The refresh
// methods use the cards and slots without testing them, so they must not run before those exist.
StartingPage::StartingPage(AppContext& context, StartingPageActions actions,
                           StartingPagePartners partners, PrintFn print, QWidget* parent)
    : QWidget(parent), context_(context), actions_(std::move(actions)),
      partners_(std::move(partners)), print_(std::move(print)) {
    setObjectName(QStringLiteral("startingPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view. With the horizontal scroll bar off, wrapped texts
    // fold onto more lines and the page grows downwards instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new PageGround(scroll);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 24, 40, 28);
    column->setSpacing(0);

    // Header: sign-out at the right end.
    auto* header = new QHBoxLayout;
    header->addStretch(1);
    auto* signOut = new GlyphButton(Glyph::signOut, 32, 16, QStringLiteral("Sign out"), content);
    signOut->setObjectName(QStringLiteral("signOut"));
    connect(signOut, &QAbstractButton::clicked, this, [this] {
        if (partners_.signOut)
            partners_.signOut();
        else
            print_(QStringLiteral("[Home] no sign-in here; nothing to sign out of"));
    });
    header->addWidget(signOut);
    column->addLayout(header);

    column->addWidget(textLabel(QStringLiteral("Start new"), look::font(26, QFont::Bold),
                                look::primaryText(), content));
    column->addSpacing(6);
    column->addWidget(textLabel(QStringLiteral("Bring picture-cut AAFs into Pro Tools, or "
                                               "organize a session you already have open."),
                                look::font(13), look::secondaryText(), content, true));
    column->addSpacing(24);

    // The two ways in, side by side, equally wide and high.
    auto* panels = new QHBoxLayout;
    panels->setSpacing(16);
    auto* fromAaf = new SectionPanel(
        QStringLiteral("Import AAF"),
        QStringLiteral("Reads the AAF, classifies clips by type, and lays them into a Pro Tools "
                       "session."),
        content, [this](const QList<QUrl>& urls) { onFilesDropped(urls); });
    fromAaf->setObjectName(QStringLiteral("importAafPanel"));
    importPanel_ = fromAaf;
    // The zone handles clicks only; a drop on it is taken by the panel around it. Both ways end in
    // routeAafSelection.
    auto* zone = new AafDropZone([this] { pickAafs(); }, fromAaf);
    dropZone_ = zone;
    fromAaf->body().addWidget(zone, 1);

    auto* fromProTools = new SectionPanel(
        QStringLiteral("Organize a session"),
        QStringLiteral("Reclassify, recolor, and reorganize clips that are already in a session."),
        content);
    // The description is empty here and comes from refreshProTools at the end of the constructor.
    useCurrent_ = new OnboardingCard(
        Glyph::play, QStringLiteral("Use current session"), QString(),
        [this] { useCurrentSession(); }, false, fromProTools);
    openExisting_ = new OnboardingCard(
        Glyph::folder, QStringLiteral("Open existing session\u2026"),
        QStringLiteral("Browse for a .ptx on disk and open it in Pro Tools."),
        [this] { fireAndForget(openExistingSession()); }, true, fromProTools);
    fromProTools->body().addWidget(useCurrent_);
    fromProTools->body().addSpacing(10);
    fromProTools->body().addWidget(openExisting_);
    fromProTools->body().addStretch(1);
    // Equal stretch factors give both panels the same share of the width, whatever their contents.
    panels->addWidget(fromAaf, 1);
    panels->addWidget(fromProTools, 1);
    column->addLayout(panels);

    // The recent AAFs: three equal slots.
    recentSection_ = new QWidget(content);
    auto* recentColumn = new QVBoxLayout(recentSection_);
    recentColumn->setContentsMargins(0, 28, 0, 0);
    recentColumn->setSpacing(10);
    recentColumn->addWidget(textLabel(QStringLiteral("RECENT"),
                                      look::font(11, QFont::DemiBold, 0.08), look::disabledText(),
                                      recentSection_));
    auto* recentRow = new QHBoxLayout;
    recentRow->setSpacing(12);
    // The slots stay for the life of the page and only their cards change. Each has the same
    // stretch, so a single recent file keeps its one share of the row instead of spreading over
    // all of it.
    for (int i = 0; i < recentSlotCount; ++i) {
        auto* slot = new QWidget(recentSection_);
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slots_.append(slot);
        recentRow->addWidget(slot, 1);
    }
    recentColumn->addLayout(recentRow);
    column->addWidget(recentSection_);
    column->addStretch(1);

    // The bottom bar: settings, and the version at the right end.
    auto* bar = new PageGround(this);
    bar->setObjectName(QStringLiteral("startingBottomBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(24, 10, 24, 14);
    barRow->addWidget(new SettingsBarButton(true, partners_.openSettings, bar));
    barRow->addStretch(1);
    versionLabel_ = textLabel(QString(), look::font(11), look::disabledText(), bar);
    versionLabel_->hide();
    barRow->addWidget(versionLabel_);
    outer->addWidget(bar);

    // The version is read on a later turn, so showing the page never waits for it.
    QTimer::singleShot(0, this, [this] {
        // The label stays hidden when there is no version reader or it gives nothing. The timer is
        // bound to the page, so a page destroyed before that turn is not touched.
        const QString version = partners_.appVersion ? partners_.appVersion() : QString();
        if (version.isEmpty())
            return;
        versionLabel_->setText(QStringLiteral("v") + version);
        versionLabel_->show();
    });

    // Both subscriptions are kept in members because their callbacks use this page, which they
    // must not outlive.
    watchSubscription_ =
        context_.sessionWatch().listen([this](const PtSessionState&) { refreshProTools(); });
    recentsSubscription_ = context_.settings().recentAafs().listen(
        [this](const QList<RecentAaf>&) { refreshRecents(); });
    // First filling of the cards; the listeners bring the later changes.
    refreshProTools();
    refreshRecents();
}

StartingPage::~StartingPage() = default;

// Given dialogs take precedence. Otherwise the page makes its own on first use and keeps them for
// later calls, with itself as their parent.
FileDialogs& StartingPage::fileDialogs() {
    if (partners_.fileDialogs)
        return *partners_.fileDialogs;
    if (!ownDialogs_)
        ownDialogs_ = std::make_unique<QtFileDialogs>(this);
    return *ownDialogs_;
}

// Keeps local files ending in ".aaf" in any case, in the order they were dropped. Of "Reel1.AAF",
// "notes.txt" and a web link, only the first remains.
QStringList StartingPage::aafPaths(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (path.toLower().endsWith(QLatin1String(".aaf")))
            paths.append(path);
    }
    return paths;
}

// Adds the extension only when the name lacks it, so "Reel1" and "Reel1.ptx" both read
// "Reel1.ptx".
QString StartingPage::currentSessionText(bool sessionOpen, const std::string& sessionName) {
    if (!sessionOpen)
        return QStringLiteral("No Pro Tools session detected.");
    QString name = QString::fromStdString(sessionName);
    if (!name.endsWith(QLatin1String(".ptx")))
        name += QLatin1String(".ptx");
    return QStringLiteral("Pro Tools is open \u00b7 ") + name;
}

void StartingPage::refreshProTools() {
    // The text and the enabled state come from the same state value, so the card cannot name a
    // session while being disabled.
    const PtSessionState& state = context_.sessionWatch().value();
    useCurrent_->setDescription(currentSessionText(state.sessionOpen(), state.sessionName));
    useCurrent_->setCardEnabled(state.sessionOpen());
}

void StartingPage::refreshRecents() {
    const QList<RecentAaf>& list = context_.settings().recentAafs().value();
    recentSection_->setVisible(!list.isEmpty());
    const QDateTime now = QDateTime::currentDateTime(); // once for all the cards
    // Goes over all slots, not just the entries, so that slots past the end of a shorter list are
    // emptied. Entries beyond the last slot are not shown.
    for (int i = 0; i < recentSlotCount; ++i) {
        QWidget* slot = slots_[i];
        // Out of the slot at once, deleted later: a card may be the sender of what runs now.
        for (QWidget* old : slot->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
        if (i < list.size()) {
            // The entry is captured as a copy because the list may have changed by the time the
            // card is clicked.
            auto* card = new RecentCard(
                list[i], now, [this, entry = list[i]] { onRecentTap(entry); }, slot);
            slot->layout()->addWidget(card);
        }
    }
}

// Files of other kinds are passed over: two AAFs and a text file count as two AAFs, and a drop
// without any AAF does nothing.
void StartingPage::onFilesDropped(const QList<QUrl>& urls) {
    const QStringList paths = aafPaths(urls);
    if (!paths.isEmpty())
        routeAafSelection(paths);
}

void StartingPage::pickAafs() {
    const auto chosen =
        fileDialogs().openFiles(QStringLiteral("Choose AAF files"), QLatin1String(aafFilter),
                                QLatin1String(startFolder), true);
    // Nothing chosen leaves the page as it was.
    if (!chosen)
        return;
    QStringList paths;
    for (const QString& path : *chosen) {
        if (!path.isEmpty())
            paths.append(path);
    }
    routeAafSelection(paths);
}

// An entry without a path cannot be opened again, so a click on it has no effect.
void StartingPage::onRecentTap(const RecentAaf& entry) {
    if (!entry.filepath.isEmpty())
        routeAafSelection({entry.filepath});
}

// The common end of dropping, browsing and recent files. One path goes to analysis at once; from
// two on, the user arranges them first.
void StartingPage::routeAafSelection(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    if (paths.size() == 1)
        runSingleAaf(paths.first());
    else
        runMultiAaf(paths);
}

void StartingPage::runSingleAaf(const QString& path) {
    if (actions_.onAnalyzeAAF)
        actions_.onAnalyzeAAF(path);
}

void StartingPage::runMultiAaf(const QStringList& paths) {
    fireAndForget(arrangeAndAnalyze(paths));
}

// Takes the paths by value, since the caller returns at the first wait while the coroutine still
// needs them.
QCoro::Task<> StartingPage::arrangeAndAnalyze(QStringList paths) {
    // The page may go while the arrangement is shown: keep what the end needs.
    const auto analyze = actions_.onAnalyzeMultiAaf;
    QCoro::Task<std::optional<MultiAafArrangeSpec>> arranging = MultiAafArrangeScreen::show(
        context_, *this, std::move(paths),
        {.pickAafs = partners_.pickAafs, .openSettings = partners_.openSettings}, print_);
    // From here on only local values are used, because the page may have been destroyed during the
    // wait. Without an arrangement nothing is analyzed.
    const std::optional<MultiAafArrangeSpec> arrangement = co_await std::move(arranging);
    if (arrangement && analyze)
        analyze(*arrangement);
}

void StartingPage::useCurrentSession() {
    if (actions_.onLoadFromProTools)
        actions_.onLoadFromProTools();
}

// Keeps the flag and the card's busy look in step; change them only through here.
void StartingPage::setOpening(bool opening) {
    opening_ = opening;
    openExisting_->setBusy(opening);
}

// Asks for a session file, has Pro Tools open it, then starts the same load as the current-session
// card. The load starts only once the opening is reported as successful.
QCoro::Task<> StartingPage::openExistingSession() {
    const auto chosen =
        fileDialogs().openFiles(QStringLiteral("Choose a Pro Tools session"),
                                QLatin1String(sessionFilter), QLatin1String(startFolder), false);
    // No choice, an empty list and an empty path all end here, before the card is set busy.
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        co_return;
    const QString path = chosen->first();
    // Taken before the wait, as it is the only way to tell afterwards whether the page still
    // exists.
    QPointer<StartingPage> self(this);
    // The page may go while Pro Tools opens the session: keep what the end needs.
    const auto loadFromProTools = actions_.onLoadFromProTools;
    const PrintFn print = print_;
    // Fetched while the page is certain to exist. The manager belongs to the context, not the
    // page, so it can be used while the page goes away.
    ProToolsManager& manager = context_.proToolsManager();
    setOpening(true);
    bool opened = false;
    std::optional<QString> failure;
    // An exception is kept as text instead of leaving the coroutine, so the busy look is still
    // taken off below and the reason reaches the log.
    try {
        QCoro::Task<bool> opening = manager.openProToolsSession(path.toStdString());
        opened = co_await std::move(opening);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (self)
        self->setOpening(false);
    // Covers both a refusal and an exception; only the second adds ": " and a reason to the line.
    // Both texts go into one arg call, so a "%2" in the path is left alone.
    if (!opened) {
        print(QStringLiteral("[Home] could not open %1 in Pro Tools%2")
                  .arg(path, failure ? QStringLiteral(": ") + *failure : QString()));
        co_return;
    }
    // Runs even if the page has gone meanwhile, which is why the copied callback is used and not
    // the member.
    if (loadFromProTools)
        loadFromProTools();
}

// Keeps the partners and the print function for good and hands copies to each page, so the page
// can be shown again after it was hidden.
InitialScreenDialog::InitialScreenDialog(AppContext& context, StartingPagePartners partners,
                                         PrintFn print)
    : context_(context), partners_(std::move(partners)), print_(std::move(print)) {}

// Does nothing while a page is up, and the actions passed then are not taken over. The host is
// resized first, so that the page is fitted to its new size.
void InitialScreenDialog::show(QWidget& host, StartingPageActions actions) {
    if (page_)
        return;
    applyWindowSizing(host, WindowProfile::full);
    page_ = new StartingPage(context_, std::move(actions), partners_, print_, &host);
    // Placed before it becomes visible, so it does not appear at a default size first; raising it
    // then puts it above the host's other children.
    fitToHost();
    page_->show();
    page_->raise();
}

void InitialScreenDialog::hide() {
    if (!page_)
        return;
    StartingPage* page = page_.data();
    // Forgotten before it is taken down, so a show right after this builds a new page. The
    // deletion waits for the event loop because the call may come from a click handler of the page
    // itself.
    page_.clear();
    page->hide();
    page->deleteLater();
}

// The page is placed by hand over the whole host and not by a layout, so it follows a change of
// the host's size only when this is called. Without a page it does nothing.
void InitialScreenDialog::fitToHost() {
    if (page_ && page_->parentWidget())
        page_->setGeometry(page_->parentWidget()->rect());
}

} // namespace mirelo
