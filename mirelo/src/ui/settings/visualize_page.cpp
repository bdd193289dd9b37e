/*
 * Builds the settings page for the Pro Tools template, the category table and the visual styles,
 * and runs the dialogs and Pro Tools calls behind its controls. Its body is not updated in place:
 * a rebuild discards it and makes a new one from settings_, the partners' stored values and
 * loading_. An edit leaves as a changed copy of settings_ through onChanged_ and shows once
 * setSettings brings a draft back. The picks are coroutines that can outlast the page or a row, so
 * they work on a copy of the partners and test guarded pointers before touching a widget.
 */
#include "ui/settings/visualize_page.h"

#include "core/operations/sub_buckets.h"
#include "core/support/detached_task.h"
#include "io/file_dialogs.h"
#include "io/settings/ptx_template_notifier.h"
#include "io/settings/template_tracks_notifier.h"
#include "services/protools/protools_manager.h"
#include "services/protools/pstl_service.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/settings/category_colors.h"
#include "ui/settings/category_row.h"
#include "ui/settings/settings_notice.h"
#include "ui/settings/settings_rows.h"
#include "ui/settings/sub_bucket_list.h"
#include "ui/settings/template_track_picker.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <utility>

namespace mirelo {
namespace {

// Side in pixels of the square that holds the "×"; sizeHint reserves it and clearRect places it,
// so both must use the same value.
constexpr int pillClearSide = 14;

// The header of the category table: the column titles painted on the rows' grid, so that a
// title wider than its column may run into the tail; the mark after "MONO→STEREO" explains it.
class CategoryHeader : public QWidget {
public:
    explicit CategoryHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(32); }

protected:
    // Where column `index` of the grid lies in a row `width` wide.
    static QRectF column(int width, std::size_t index, int height) {
        // Lead and tail are fixed and the shares divide what is left. With shares of 1, 2 and 1
        // and 400 px available, column 1 would start at lead + 100 and be 200 wide.
        const qreal available = width - CategoryGrid::lead - CategoryGrid::tail;
        int total = 0;
        int before = 0;
        for (std::size_t i = 0; i < CategoryGrid::shares.size(); ++i) {
            total += CategoryGrid::shares[i];
            if (i < index)
                before += CategoryGrid::shares[i];
        }
        return QRectF(CategoryGrid::lead + available * before / total, 0,
                      available * CategoryGrid::shares[index] / total, height);
    }
    // The mark sits 5 px after the centred title of column 5, so that index must match the place
    // of monoTitle in the painted titles, and the text must be measured in the font it is painted
    // with. Painting and the tooltip both call this, so they agree at any width.
    QRectF infoMark() const {
        const QRectF mono = column(width(), 5, height());
        const qreal text = QFontMetricsF(titleFont()).horizontalAdvance(monoTitle());
        return QRectF(mono.center().x() + text / 2 + 5, height() / 2.0 - 6, 12, 12);
    }
    static QFont titleFont() { return look::font(10.5, QFont::DemiBold, 0.04); }
    static QString monoTitle() { return QStringLiteral("MONO\u2192STEREO"); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setFont(titleFont());
        painter.setPen(look::disabledText());
        // The first title is empty and only keeps the others in step with the grid's columns;
        // column() indexes the shares with the same number, so there can't be more titles than
        // shares.
        const QString titles[] = {QString(),
                                  QStringLiteral("NAME"),
                                  QStringLiteral("COLOR"),
                                  QStringLiteral("RECOGNITION"),
                                  QStringLiteral("TEMPLATE TRACK"),
                                  monoTitle()};
        for (std::size_t i = 0; i < std::size(titles); ++i) {
            const QRectF box = column(width(), i, height());
            // Widened equally on both sides, so the centre stays on the column while the title
            // gets 80 px more room.
            painter.drawText(box.adjusted(-40, 0, 40, 0), Qt::AlignCenter, titles[i]);
        }
        const QRectF mark = infoMark();
        painter.setPen(QPen(look::secondaryText(), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1 px line sharp and inside the mark.
        painter.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(look::font(8.5, QFont::Bold));
        painter.drawText(mark, Qt::AlignCenter, QStringLiteral("i"));
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            // The 12 px mark answers within a 20 px square, as it is small to aim at.
            if (infoMark().adjusted(-4, -4, 4, 4).contains(help->pos()))
                QToolTip::showText(help->globalPos(), QLatin1String(VisualizePage::monoToStereoTip),
                                   this);
            else
                QToolTip::hideText();
            // Handled whether or not the mark was hit, so that the default tooltip handling
            // doesn't run as well.
            return true;
        }
        return QWidget::event(event);
    }
};

// One category's box: outlined in its colour while expanded, a bar of its colour at the left.
class CategoryEntry : public QWidget {
public:
    // Colour and expansion are fixed for the life of the entry; a change of either arrives with a
    // rebuild.
    CategoryEntry(QColor colour, bool expanded, QWidget* parent)
        : QWidget(parent), colour_(colour), expanded_(expanded) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the outline is thinned to 35 %; the bar below uses the full colour, so a collapsed
        // category still shows it.
        QColor outline = colour_;
        outline.setAlphaF(0.35f);
        painter.setPen(QPen(expanded_ ? outline : look::white(0.06), 1));
        painter.setBrush(look::white(0.02));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);
    }

private:
    QColor colour_;
    bool expanded_;
};

} // namespace

// ---- The pill.

TemplatePillButton::TemplatePillButton(QString label, bool selected, Action onTap, Action onClear,
                                       QWidget* parent)
    : QWidget(parent), label_(std::move(label)), selected_(selected), onTap_(std::move(onTap)),
      onClear_(std::move(onClear)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint on enter and leave; without it the underMouse() shade in paintEvent would
    // not follow the pointer.
    setAttribute(Qt::WA_Hover);
    // The size is taken from the label once, so a new text needs a new pill, which the page's
    // rebuild provides.
    setFixedSize(sizeHint());
}

QSize TemplatePillButton::sizeHint() const {
    // 12 px of padding on each side, and for a clear action the "×" square with a 6 px gap before
    // it: a label 100 px wide gives a pill of 124, or 144 with the "×". The font must be the one
    // paintEvent uses.
    const int text = QFontMetrics(look::font(12)).horizontalAdvance(label_);
    return {text + 24 + (onClear_ ? pillClearSide + 6 : 0), 28};
}

QRect TemplatePillButton::clearRect() const {
    if (!onClear_)
        return {};
    // Measured from the right edge: in a pill of 144 by 28 the square starts at x = 118, y = 7,
    // which is 6 px after a label that ends at 112.
    return {width() - 12 - pillClearSide, (height() - pillClearSide) / 2, pillClearSide,
            pillClearSide};
}

void TemplatePillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look::white(selected_ ? 0.3 : 0.12), 1));
    painter.setBrush(look::white(underMouse() ? 0.1 : 0.05));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(look::font(12));
    painter.setPen(selected_ ? look::primaryText() : look::secondaryText());
    painter.drawText(QRect(12, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label_);
    if (onClear_) {
        painter.setPen(look::secondaryText());
        painter.drawText(clearRect(), Qt::AlignCenter, QStringLiteral("\u00D7"));
    }
}

void TemplatePillButton::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the pill cancels the tap.
    if (!rect().contains(event->position().toPoint()))
        return;
    // The "×" is tested first, since it lies inside the pill and would otherwise count as a plain
    // tap. Its target is 3 px larger on each side than the square drawn.
    if (onClear_ && clearRect().adjusted(-3, -3, 3, 3).contains(event->position().toPoint()))
        onClear_();
    else if (onTap_)
        onTap_();
}

// ---- The page.

VisualizePage::VisualizePage(ImportSettings settings, OnChanged onChanged, Partners partners,
                             QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), onChanged_(std::move(onChanged)),
      partners_(std::move(partners)) {
    column_ = buildPageColumn(*this, QLatin1String(title));
    // The stretch stays last for good and holds the content at the top; each rebuild inserts its
    // body above it.
    column_->addStretch(1);
    // A template change can start in the pill's own "×" handler, so the listener defers the
    // rebuild instead of replacing the pill under it.
    templateSubscription_ =
        partners_.ptxTemplate.listen([this](const std::optional<QString>&) { scheduleRebuild(); });
    rebuild();
}

void VisualizePage::setSettings(ImportSettings settings) {
    // The draft is replaced at once and only the widgets lag, so an edit made before the rebuild
    // already starts from the new values.
    settings_ = std::move(settings);
    // The control that reported the change is still in its handler: replace it later.
    scheduleRebuild();
}

void VisualizePage::scheduleRebuild() {
    // Requests made before the timer fires share one rebuild; clearing a template, for one, can
    // change both the stored template and the draft.
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    // With the page as context, Qt drops the call if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Reset before rebuilding, so that a request made during the rebuild is queued rather than
        // lost.
        rebuildPending_ = false;
        rebuild();
    });
}

void VisualizePage::rebuild() {
    // Deleted by the event loop, not here, because a handler or coroutine started from the old
    // body may still be running. rows() and pill() look only in the new one.
    if (body_)
        body_->deleteLater();
    // Has to be set before the build functions run, since they parent their widgets to body_.
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(12);
    column->addWidget(buildTemplateBlock());
    auto* heading = new QLabel(QStringLiteral("Categories"), body_);
    heading->setFont(look::font(13, QFont::DemiBold));
    look::setTextColour(*heading, look::secondaryText());
    column->addWidget(heading);
    column->addSpacing(8);
    column->addWidget(buildCategoryPanel());
    column->addSpacing(SettingsBlock::gapBelow);
    column->addWidget(buildVisualBlock());
    // Under the title, above the stretch.
    column_->insertWidget(1, body_);
}

QWidget* VisualizePage::buildTemplateBlock() {
    const std::optional<QString> name = templateDisplayName(partners_.ptxTemplate.value());
    auto* row = new HoverRowBackground(nullptr);
    auto* line = new QHBoxLayout(row->content());
    line->setContentsMargins(16, 10, 16, 10);
    auto* label = new QLabel(QStringLiteral("Pro Tools session template"), row);
    label->setFont(look::font(14));
    look::setTextColour(*label, look::primaryText());
    line->addWidget(label);
    line->addStretch(1);
    if (loading_)
        line->addWidget(new ProgressRing(16, row));
    // Loading wins over the name: while a new template opens, the pill shows the progress text
    // even if an older template is still stored.
    const QString pillLabel = loading_ ? QStringLiteral("Opening in Pro Tools\u2026")
                              : name   ? *name
                                       : QStringLiteral("Select template");
    // Stays empty without a template or while one is opening, and an empty action is what makes
    // the pill leave out its "×".
    Action clear;
    if (name && !loading_)
        clear = [this] { clearTemplate(); };
    line->addWidget(new TemplatePillButton(
        pillLabel, name.has_value(),
        [this] {
            // Taps are ignored while a template opens, so the pill can't start a second pick over
            // the first.
            if (!loading_)
                fireAndForget(pickTemplate());
        },
        std::move(clear), row));
    return new SettingsBlock(QStringLiteral("Session template"), {row}, body_);
}

QWidget* VisualizePage::buildCategoryPanel() {
    auto* panel = new QWidget(body_);
    // The style sheet selects by this name, so its border and background don't spread to the
    // widgets inside the panel.
    panel->setObjectName(QStringLiteral("categoryPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#categoryPanel { background: rgba(255, 255, 255, 8); "
                                        "border: 1px solid rgba(255, 255, 255, 20); "
                                        "border-radius: 6px; }"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 4, 8, 8);
    column->setSpacing(6);
    column->addWidget(new CategoryHeader(panel));
    auto* rule = new QFrame(panel);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 20); border: none;"));
    column->addWidget(rule);

    const CategorySettings& categories = settings_.categorySettings;
    const auto& cached = partners_.templateTracks.value();
    // The hooks reach the page when they are called: trackColor looks the tracks up afresh each
    // time, whereas the category rows below are given a colour worked out during this build.
    SubBucketHooks bucketHooks{
        .onChanged = [this](CategorySettings next) { changeCategories(std::move(next)); },
        .onTrackButton = [this](const QString& bucket) { pickBucketTrack(bucket); },
        .trackColor =
            [this](const QString& track) {
                return trackColorForName(partners_.templateTracks.value(), track);
            },
        .now = partners_.now,
        .print = partners_.print};
    for (std::size_t index = 0; index < categories.order.size(); ++index) {
        const Category category = categories.order[index];
        // These two are not listed but keep their places in the order, and `index` counts them.
        // With the order speech, unknown, music, the music row carries index 2 though it is second
        // on screen; dropEntry turns the one into the other.
        if (category == Category::unknown || category == Category::others)
            continue;
        const bool expanded = categories.isMacroExpanded(category);
        auto* entry =
            new CategoryEntry(QColor::fromRgba(categories.colorOf(category).argb), expanded, panel);
        auto* entryColumn = new QVBoxLayout(entry);
        // Leaves room for the 3 px colour bar that the entry paints at its left edge.
        entryColumn->setContentsMargins(3, 0, 0, 0);
        entryColumn->setSpacing(0);
        // Null when the category has no track; the colour is then looked up for an empty name.
        const QString* track = categories.selectedProToolsTracks.find(category);
        // The tap hands over a guarded pointer, because a rebuild can delete the row while
        // pickTrack waits for Pro Tools.
        auto* row = new CategoryRow(
            category, int(index), settings_,
            [this](CategorySettings next) { changeCategories(std::move(next)); },
            trackColorForName(cached, track ? *track : QString()),
            [this](CategoryRow& tapped) {
                fireAndForget(pickTrack(QPointer<CategoryRow>(&tapped)));
            },
            [this](int from, QPoint release) { dropEntry(from, release); }, entry);
        entryColumn->addWidget(row);
        // Placed in the same entry as the row, so that the bar and outline enclose both and a drop
        // measures them as one box.
        if (expanded)
            entryColumn->addWidget(new SubBucketList(category, categories, bucketHooks, entry));
        column->addWidget(entry);
    }
    return panel;
}

QWidget* VisualizePage::buildVisualBlock() {
    // Copied into both handlers, as they outlive this function. Only the named field is set in the
    // changes; the rest of the draft comes from settings_ as it is when the choice is made.
    const auto change = [this](ImportSettingsChanges changes) {
        onChanged_(settings_.copyWith(changes));
    };
    // The enum values serve as item ids: the row gets the current one as an int, and its handler
    // casts the chosen one back.
    const DropdownItems naming = {{int(NamingStyle::titleCasing), QStringLiteral("Title Casing")},
                                  {int(NamingStyle::uppercase), QStringLiteral("UPPERCASE")},
                                  {int(NamingStyle::capitalize), QStringLiteral("Capitalize")},
                                  {int(NamingStyle::lowercase), QStringLiteral("lowercase")}};
    const DropdownItems colours = {{int(ColorStyle::defaultColoryStyle), QStringLiteral("Default")},
                                   {int(ColorStyle::colorPalette), QStringLiteral("Color Palette")},
                                   {int(ColorStyle::none), QStringLiteral("None")}};
    std::vector<QWidget*> rows{
        new DropdownRow(
            QStringLiteral("Naming style"), naming,
            [change](const QVariant& v) { change({.namingStyle = NamingStyle(v.toInt())}); },
            int(settings_.namingStyle)),
        new DropdownRow(
            QStringLiteral("Color style"), colours,
            [change](const QVariant& v) { change({.colorStyle = ColorStyle(v.toInt())}); },
            int(settings_.colorStyle))};
    return new SettingsBlock(QStringLiteral("Visual settings"), std::move(rows), body_);
}

// Empty before the first body exists. dropEntry counts on these coming in the order the panel made
// them, top to bottom.
std::vector<CategoryRow*> VisualizePage::rows() const {
    if (!body_)
        return {};
    const auto found = body_->findChildren<CategoryRow*>();
    return {found.begin(), found.end()};
}

TemplatePillButton* VisualizePage::pill() const {
    return body_ ? body_->findChild<TemplatePillButton*>() : nullptr;
}

// Leaves settings_ as it is. Two edits in a row with no setSettings between them would both start
// from the same draft, and the second would not contain the first.
void VisualizePage::changeCategories(CategorySettings next) {
    onChanged_(settings_.copyWith({.categorySettings = std::move(next)}));
}

// Translates the row's index in the full order and a global release point into two positions among
// the listed entries, then hands them to reorder.
void VisualizePage::dropEntry(int index, QPoint release) {
    // The drop position: how many listed entries stand above the release point.
    const std::vector<CategoryRow*> shown = rows();
    int from = -1;
    int to = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The whole entry is measured, not just its row, so passing an expanded category means
        // passing the middle of its box with the sub-buckets included.
        QWidget* entry = shown[i]->parentWidget();
        if (shown[i]->index() == index)
            from = int(i);
        const QPoint centre = entry->mapToGlobal(entry->rect().center());
        // With centres at y = 100, 140 and 180, a release at 150 gives to = 2. The dragged entry
        // is counted too, so `to` is a gap in the list as it stood before the move.
        if (centre.y() < release.y())
            to = int(i) + 1;
    }
    // No listed row carries the index if the rows changed during the drag; the drop is then
    // ignored.
    if (from >= 0)
        reorder(from, to);
}

void VisualizePage::reorder(int from, int to) {
    partners_.print(QStringLiteral("Reorder from %1 to %2").arg(from).arg(to));
    CategorySettings next = settings_.categorySettings;
    // Gets the full order, unlisted categories included, together with positions that count listed
    // entries only.
    next.order = reorderedCategories(next.order, from, to);
    changeCategories(std::move(next));
}

void VisualizePage::clearTemplate() {
    // A failure here or below is only printed and the remaining steps still run, so the draft
    // loses its track choices either way.
    if (auto cleared = partners_.ptxTemplate.clearTemplate(); !cleared)
        partners_.print(QStringLiteral("[Template] could not clear: ") + cleared.error());
    if (auto cleared = partners_.templateTracks.clearTracks(); !cleared)
        partners_.print(QStringLiteral("[Template] could not clear the tracks: ") +
                        cleared.error());
    CategorySettings next = settings_.categorySettings;
    // Empties the choices made per category; the sub-buckets' own choices in subTrackOverride are
    // left as they are.
    next.selectedProToolsTracks = {};
    changeCategories(std::move(next));
}

QCoro::Task<bool> VisualizePage::confirmPick(QString displayName, bool isTemplate) {
    // Parented to the window, not the body, so a rebuild while the question is open doesn't take
    // the dialog along. The guard covers the window itself going away.
    QPointer<QDialog> dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("templateConfirmation"));
    dialog->setFixedWidth(window()->width() > 500 ? 400 : 300);
    auto* heading = new QLabel(isTemplate ? QStringLiteral("Reading template tracks")
                                          : QStringLiteral("Reading session tracks"),
                               dialog);
    heading->setFont(look::font(16, QFont::DemiBold));
    look::setTextColour(*heading, look::primaryText());
    const QString quoted = u'"' + displayName + u'"';
    auto* text = new QLabel(
        isTemplate ? QStringLiteral("Mirel will briefly open %1 in Pro Tools to read its tracks, "
                                    "then restore your current session.")
                         .arg(quoted)
                   : QStringLiteral("Mirel will open %1 in Pro Tools so you can select your "
                                    "template tracks.")
                         .arg(quoted),
        dialog);
    text->setObjectName(QStringLiteral("confirmationText"));
    text->setWordWrap(true);
    text->setFont(look::font(13));
    look::setTextColour(*text, look::secondaryText());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Cancel"), [dialog] { dialog->reject(); }, TarvoButtonVariant::secondary,
        dialog));
    buttons->addWidget(new TarvoTextButton(
        QStringLiteral("Continue"), [dialog] { dialog->accept(); }, TarvoButtonVariant::primary,
        dialog));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(heading);
    column->addWidget(text);
    column->addLayout(buttons);
    // Deleted here once answered, not on close: the answer reaches this coroutine after the
    // signal, and a dialog already gone would never deliver it.
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
    // Cancel and Escape both reject the dialog, so they come out as false.
    co_return result == QDialog::Accepted;
}

QCoro::Task<> VisualizePage::pickTemplate() {
    QPointer<VisualizePage> self(this);
    const std::optional<QString> chosen = partners_.fileDialogs.openFile(
        QStringLiteral("Choose a Pro Tools session or template"), QStringLiteral("ptx ptxt"));
    if (!chosen)
        co_return;
    // The part after the last slash: "/mixes/Reel.ptx" gives "Reel.ptx".
    const QString displayName = chosen->section(u'/', -1);
    // Only chooses the wording of the question. Which path the work takes is decided later, by
    // whether track names came back.
    const bool isTemplate = chosen->toLower().endsWith(QStringLiteral(".ptxt"));
    // The page may have gone while the file dialog was up, and partners_ must not be read after
    // that.
    if (!self)
        co_return;
    // The partners outlive the dialog and its pages; the page itself may go at any await.
    const Partners partners = partners_;
    const bool confirmed = co_await confirmPick(displayName, isTemplate);
    if (!confirmed || !self)
        co_return;
    // From here each way out has to reset loading_, or the pill would stay locked. That is why
    // errors are caught into `failure` and reported below instead of leaving the coroutine.
    loading_ = true;
    rebuild();
    std::optional<QString> failure;
    try {
        if (!co_await partners.proTools.isProToolsReady())
            co_await partners.proToolsManager.ensureProToolsReady();
        // Runs on the copied partners, so the template is still read and stored if the page is
        // closed meanwhile.
        TemplateMaterializationResult made =
            co_await partners.proTools.materializeTemplate(chosen->toStdString());
        const QString sessionPath = QString::fromStdString(made.ptxPath);
        partners.print(
            QStringLiteral("[Template] pick result: ptxPath=%1 wasConverted=%2 tracks=%3")
                .arg(sessionPath,
                     made.trackNames ? QStringLiteral("true") : QStringLiteral("false"),
                     made.trackNames ? QString::number(made.trackNames->size())
                                     : QStringLiteral("null")));
        // Stored before the tracks are dealt with: an error after this point is reported, but the
        // new path stays stored. The throw sends a storage error down the same route as a Pro
        // Tools one.
        if (auto stored = partners.ptxTemplate.setTemplate(sessionPath); !stored)
            throw std::runtime_error(stored.error().toStdString());
        // Without names the tracks have not been read and nothing is cached here; pickTrack then
        // finds Pro Tools ready and lets the picker read the open session.
        if (!made.trackNames) {
            // The session is left open, so that the next track pick reads it.
            if (!co_await partners.proToolsManager.openProToolsSession(made.ptxPath))
                throw std::runtime_error("Pro Tools did not open " + made.ptxPath);
        } else {
            if (auto cached = partners.templateTracks.setTracks(templateTracksOf(*made.trackNames));
                !cached)
                throw std::runtime_error(cached.error().toStdString());
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // The failure is printed even when the page has gone; the notice needs the page.
    if (failure) {
        partners.print(QStringLiteral("[Template] Failed: ") + *failure);
        if (self)
            self->reportFailure(*failure);
    }
    if (self) {
        // Done after success and failure alike; the rebuild then swaps the progress text for the
        // stored template's name, if there is one.
        self->loading_ = false;
        self->rebuild();
    }
}

void VisualizePage::reportFailure(const QString& error) {
    showSettingsNotice(*this, QStringLiteral("Failed to load template: ") + error);
}

// With cached tracks the picker opens at once. Otherwise a ready Pro Tools is used as it stands,
// and one that isn't ready is first made to open the stored template. If there is no template
// either, the tap turns into a template pick.
QCoro::Task<> VisualizePage::pickTrack(QPointer<CategoryRow> row) {
    QPointer<VisualizePage> self(this);
    const Partners partners = partners_;
    // Refers to the notifier's own value, so it is read only before the first await, after which
    // the cache may have changed.
    const auto& cached = partners.templateTracks.value();
    if (!cached || cached->empty()) {
        if (!co_await partners.proTools.isProToolsReady()) {
            const std::optional<QString> templatePath = partners.ptxTemplate.value();
            // The tap ends here: once a template is chosen, the user taps the row again to pick
            // the track.
            if (!templatePath) {
                if (self)
                    fireAndForget(self->pickTemplate());
                co_return;
            }
            // The row can be deleted by a rebuild while the session opens, so it is tested again
            // before the mark is taken off.
            if (row)
                row->trackButton().setOpening(true);
            // Stays false when the call throws, so an exception and a plain refusal meet in the
            // same check below.
            bool opened = false;
            try {
                opened = co_await partners.proToolsManager.openProToolsSession(
                    templatePath->toStdString());
            } catch (const std::exception& e) {
                partners.print(QStringLiteral("[Template] opening failed: ") +
                               QString::fromUtf8(e.what()));
            }
            if (row)
                row->trackButton().setOpening(false);
            if (!opened) {
                // Whatever else is open in Pro Tools is not the template: say so, cache nothing.
                if (self)
                    self->reportFailure(QStringLiteral("Pro Tools could not open %1")
                                            .arg(templatePath->section(u'/', -1)));
                co_return;
            }
            if (partners.focusApp)
                co_await partners.focusApp(QPointer<QWidget>(self.data()));
        }
        // A rebuild during the waits replaces the rows; the pick is then dropped rather than moved
        // to the new row.
        if (!row || !self)
            co_return;
    }
    // No test is needed on the cached path, since nothing was awaited there; the other path has
    // just made it.
    self->openPicker(row);
}

void VisualizePage::openPicker(QPointer<CategoryRow> row) {
    if (!row)
        return;
    const CategorySettings& categories = row->settings();
    // Null means that no track is chosen yet, and the picker opens without a current one.
    const QString* current = categories.selectedProToolsTracks.find(row->category());
    // The answer goes back through the row, a missing one included, and applyTrackChoice decides
    // what that means. An answer for a row already replaced is dropped.
    showTemplateTrackPicker(
        *window(), current ? std::optional(*current) : std::nullopt,
        categories.getDisplayName(row->category()), partners_.templateTracks, partners_.proTools,
        [row](std::optional<QString> answer) {
            if (row)
                row->applyTrackChoice(answer);
        },
        partners_.print);
}

void VisualizePage::pickBucketTrack(const QString& bucket) {
    // The bucket's own track only: a row that inherits the category's opens on "None".
    const QString* current = settings_.categorySettings.subTrackOverride.find(bucket);
    // Opens without checking the cache or starting Pro Tools, unlike pickTrack. The change is
    // built from settings_ as it is when the answer comes, so edits made meanwhile are kept, and a
    // missing answer changes nothing.
    showTemplateTrackPicker(
        *window(), current ? std::optional(*current) : std::nullopt,
        settings_.categorySettings.bucketDisplayName(bucket), partners_.templateTracks,
        partners_.proTools,
        [self = QPointer<VisualizePage>(this), bucket](std::optional<QString> answer) {
            if (self && answer)
                self->changeCategories(
                    sub_buckets::pickTrack(self->settings_.categorySettings, bucket, answer));
        },
        partners_.print);
}

} // namespace mirelo
