/*
 * Shows one output of the splitter as a header line and, while it is expanded, a panel for editing
 * it. The row and the panel hold their own copies of the output and the splitter state, and
 * refresh() replaces those copies and redraws from them. Taps and edits do not change the copies:
 * they go to the splitter by output id, and the result appears with the next refresh(). Parts that
 * depend on the model are thrown away and built again, while the filename field stays for the life
 * of the panel.
 */
#include "ui/splitter/output_session_row.h"

#include "io/file_dialogs.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace mirelo {
namespace {

// The categories a panel offers, in this order.
constexpr Category offeredCategories[] = {Category::speech, Category::music, Category::sfx,
                                          Category::unknown, Category::others};

// A category missing from the counts reads as zero, so callers need no check of their own.
int countOf(const CategoryCounts& counts, Category category) {
    const int* count = counts.find(category);
    return count ? *count : 0;
}

QFont monospace(qreal size) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(int(size));
    return font;
}

// The small capitals over a group of the panel.
QLabel* fieldLabel(const QString& text) {
    return look::textLabel(text, look::font(11, QFont::DemiBold, 0.06), look::secondaryText());
}

// Clears the margins and spacing that the style would otherwise add; callers set their own
// afterwards where they need them.
QHBoxLayout* lineLayout(QWidget* owner) {
    auto* line = new QHBoxLayout(owner);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    return line;
}

// The header of a row: hover ground, and a tap (press and release on it) runs the callback.
class RowHeader : public QWidget {
public:
    // The callback must not be empty, because the release handler calls it without a check.
    RowHeader(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the header when the pointer enters or leaves, which paintEvent() needs
        // as it reads underMouse() afresh.
        setAttribute(Qt::WA_Hover);
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse())
            return;
        QPainter painter(this);
        look::paintHoverGround(painter, QRectF(rect()), 0.04, 8);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The position is relative to the header, so a press that is dragged off before the
        // release does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// The chevron, a quarter turn while expanded, and the folder icon.
class LeadIcons : public QWidget {
public:
    explicit LeadIcons(QWidget* parent) : QWidget(parent) {
        setFixedSize(OutputRowColumns::lead, 44);
        // The icons cover the start of the header, so they let the mouse through and a tap on them
        // still toggles the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setExpanded(bool expanded) {
        expanded_ = expanded;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal mid = height() / 2.0;
        painter.save();
        // The origin moves to the chevron's centre first, so the rotation turns it in place. With
        // a height of 44 the centre is (10, 22), and the rectangle from -7 to 7 lies evenly around
        // it. The restore below keeps the folder icon upright.
        painter.translate(10, mid);
        painter.rotate(expanded_ ? 90 : 0);
        paintGlyph(painter, Glyph::chevronRight, QRectF(-7, -7, 14, 14), look::secondaryText());
        painter.restore();
        paintGlyph(painter, Glyph::folder, QRectF(22, mid - 8, 16, 16), look::secondaryText());
    }

private:
    bool expanded_ = false;
};

// The warning triangle of an output that still needs a folder.
class MissingFolderIcon : public QWidget {
public:
    // Unlike the icons beside it, this one keeps receiving mouse events, since its tooltip depends
    // on them.
    explicit MissingFolderIcon(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        setToolTip(
            QStringLiteral("No folder chosen \u2014 open this session and choose a location."));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintGlyph(painter, Glyph::warningTriangle, QRectF(rect()).adjusted(2, 2, -2, -2),
                   QColor::fromRgba(look::warningAmber));
    }
};

// A dot and the category's code in its colour, on a faint ground of the same colour.
class CategoryChip : public QWidget {
public:
    CategoryChip(Category category, QWidget* parent) : QWidget(parent), category_(category) {
        setFont(look::font(11, QFont::DemiBold));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    Category category() const { return category_; }
    QSize sizeHint() const override {
        // The 26 pixels cover the 17 before the text, which hold the dot from 7 to 13 and a gap,
        // the 6 after it, and 3 to spare. A code 25 pixels wide gives a chip of 51 by 20.
        return {fontMetrics().horizontalAdvance(QString::fromUtf8(code())) + 26, 20};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRgb colour = categoryDisplay(category_).color;
        painter.setPen(QPen(look::withOpacity(colour, 0.32), 1));
        painter.setBrush(look::withOpacity(colour, 0.06));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(colour));
        painter.drawEllipse(QRectF(7, height() / 2.0 - 3, 6, 6));
        painter.setPen(QColor::fromRgba(colour));
        painter.drawText(rect().adjusted(17, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromUtf8(code()));
    }

private:
    const char* code() const { return categoryDisplay(category_).code; }
    Category category_;
};

// A trash icon that turns red under the pointer.
class DeleteButton : public HoverControl {
public:
    DeleteButton(std::function<void()> onTap, QWidget* parent)
        : HoverControl(std::move(onTap), parent) {
        // Takes the full width of the delete column, so the button lines up from row to row.
        setFixedSize(OutputRowColumns::remove, 28);
        setToolTip(QStringLiteral("Delete"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintHover(painter);
        paintGlyph(painter, Glyph::trash, QRectF(rect()).adjusted(6, 6, -6, -6),
                   isHovered() ? QColor::fromRgba(look::errorRed) : look::secondaryText());
    }
};

} // namespace

// Works on its own copy of the text and removes every occurrence of each forbidden character, so
// the result can be empty.
QString withoutForbiddenCharacters(QString text) {
    for (const char forbidden : std::string_view(forbiddenFilenameCharacters))
        text.remove(QLatin1Char(forbidden));
    return text;
}

// Repairs the input instead of refusing it: forbidden characters vanish as they are typed or
// pasted. The state is always Acceptable, even for an empty text, so Return is never blocked;
// _commitFilename() deals with blank names.
QValidator::State FilenameValidator::validate(QString& input, int& position) const {
    const QString kept = withoutForbiddenCharacters(input);
    if (kept.size() != input.size()) {
        // The cursor stays after what was typed, less the characters dropped before it.
        position -= int(input.left(position).size() -
                        withoutForbiddenCharacters(input.left(position)).size());
        input = kept;
    }
    return Acceptable;
}

// Splits at the last slash and drops one ".ptx" ending in any letter case: "/a/b/Mix.PTX" gives
// the folder "/a/b" and the name "Mix". If nothing is left of the name, as with "/a/b/.ptx", the
// name stays unset rather than empty.
ChosenLocation splitChosenLocation(const QString& path) {
    static const QRegularExpression ptxSuffix(QStringLiteral("\\.ptx$"),
                                              QRegularExpression::CaseInsensitiveOption);
    const qsizetype slash = path.lastIndexOf(u'/');
    ChosenLocation chosen{.folder = slash > 0 ? path.left(slash) : path, .name = std::nullopt};
    QString name = path.mid(slash + 1);
    name.remove(ptxSuffix);
    if (!name.isEmpty())
        chosen.name = name;
    return chosen;
}

// Gives the bare file name of a template for display. A path without a slash is taken whole, since
// -1 + 1 starts at 0. At most one ending is dropped, and the match respects letter case:
// "/t/Show.ptxt" becomes "Show", while "Show.PTX" stays as it is.
QString stripPtx(const QString& path) {
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    for (const QString& suffix : {QStringLiteral(".ptxt"), QStringLiteral(".ptx")}) {
        if (name.endsWith(suffix, Qt::CaseSensitive))
            return name.chopped(suffix.size());
    }
    return name;
}

// Sums over the categories the output includes, not over everything in the state. With speech at 3
// clips on 2 tracks and music at 1 clip on 1 track, both included, the text is "4 clips · 3 trk".
QString clipsTracksText(const OutputSession& output, const PtxSplitterState& state) {
    int clips = 0;
    int tracks = 0;
    for (Category category : output.includeCategories()) {
        clips += countOf(state.clipCounts, category);
        tracks += countOf(state.trackCounts, category);
    }
    return clipCountText(clips) + QStringLiteral(" \u00B7 ") + QString::number(tracks) +
           QStringLiteral(" trk");
}

// The stored filename carries no extension, so it is added here for display: "Mix" is shown as
// "Mix.ptx".
QString sessionNameText(const OutputSession& output) {
    if (output.target() == SessionTarget::currentSession)
        return QStringLiteral("Current Pro Tools session");
    return output.filename() + QStringLiteral(".ptx");
}

// An unset folder and an empty one count alike as lacking. Targets that are not new sessions never
// lack a folder, whatever parentDir() holds.
bool lacksFolder(const OutputSession& output) {
    return isNewSession(output.target()) && output.parentDir().value_or(QString()).isEmpty();
}

// Takes a widget out of its parent at once but deletes it later. Detaching it immediately keeps it
// out of the layout and of findChildren(), so a replacement can go in straight away. The deletion
// waits for the event loop because the widget may contain the very control whose tap is still
// being handled; deleting it directly would destroy that control in the middle of its own click.
// Null is accepted, which covers the first build.
void retireWidget(QWidget* widget) {
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// ---- small views ----

LinkText::LinkText(const QString& label, std::function<void()> onTap, QWidget* parent)
    : HoverControl(std::move(onTap), parent) {
    setText(label);
    setFont(look::font(12));
}

QSize LinkText::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() + 4};
}

void LinkText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The underline goes on a copy, so the widget's own font, which sizeHint() measures, stays
    // unchanged.
    QFont underlined = font();
    underlined.setUnderline(true);
    painter.setFont(underlined);
    painter.setPen(isHovered() ? QColor::fromRgba(look::accent) : look::secondaryText());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The line never flips itself. The callback captures the value it was built with and reports the
// opposite, so repeated taps on the same object report the same value; a change shows when
// rebuildLeft() creates a new line. The callback must not be empty.
ToggleLine::ToggleLine(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : HoverControl([onChanged, value] { onChanged(!value); }, parent), value_(value) {
    setText(QStringLiteral("Import template tracks"));
}

QSize ToggleLine::sizeHint() const {
    return {280, 46};
}

void ToggleLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintHover(painter);
    paintSquareCheck(painter, QRectF(8, 8, 16, 16), value_);
    painter.setFont(look::font(13, QFont::DemiBold));
    painter.setPen(look::primaryText());
    // The text starts at 34, 10 pixels after the check box ends at 24, and leaves 6 free at the
    // right edge. At the hinted width of 280 that gives 240 pixels for both lines of text.
    painter.drawText(QRect(34, 4, width() - 40, 20), Qt::AlignVCenter | Qt::AlignLeft, text());
    painter.setFont(look::font(12));
    painter.setPen(look::secondaryText());
    painter.drawText(
        QRect(34, 23, width() - 40, 18), Qt::AlignVCenter | Qt::AlignLeft,
        painter.fontMetrics().elidedText(
            QStringLiteral("Bring the template\u2019s tracks into the output session."),
            Qt::ElideRight, width() - 40));
}

// ---- the expanded panel ----

ExpandedPanel::ExpandedPanel(OutputRowPartners& partners, const OutputSession& output,
                             const PtxSplitterState& state, QWidget* parent)
    : QWidget(parent), partners_(partners), output_(output), state_(state) {
    setObjectName(QStringLiteral("expandedPanel"));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(OutputRowColumns::sidePadding + 8, 6, OutputRowColumns::sidePadding,
                                14);
    columns->setSpacing(16);
    left_ = new QVBoxLayout();
    left_->setSpacing(6);
    right_ = new QVBoxLayout();
    right_->setSpacing(2);
    // The stretch factors share the width three to two between the settings and the categories.
    columns->addLayout(left_, 3);
    columns->addLayout(right_, 2);

    // The field lives as long as the panel, so typing survives every change of the model.
    filenameBox_ = new QWidget;
    filenameBox_->setObjectName(QStringLiteral("filenameBox"));
    filenameBox_->setStyleSheet(
        QStringLiteral("#filenameBox { background: rgba(0,0,0,46); border: 1px solid "
                       "rgba(255,255,255,26); border-radius: 6px; }"));
    auto* boxLine = lineLayout(filenameBox_);
    boxLine->setContentsMargins(10, 4, 10, 4);
    filename_ = new QLineEdit(output.filename());
    filename_->setObjectName(QStringLiteral("filenameField"));
    filename_->setFrame(false);
    filename_->setFont(monospace(13));
    filename_->setValidator(new FilenameValidator(filename_));
    filename_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    // QLineEdit reports Return by signal, but leaving the field is caught through this filter, so
    // both ways commit the name.
    filename_->installEventFilter(this);
    connect(filename_, &QLineEdit::returnPressed, this, [this] { _commitFilename(); });
    boxLine->addWidget(filename_, 1);
    boxLine->addWidget(look::textLabel(QStringLiteral(".ptx"), monospace(13), look::disabledText()));
    filenameLabel_ = fieldLabel(QStringLiteral("SESSION FILENAME"));
    // The label and the box enter the left column before any rebuilt content, so they stay above
    // it; rebuildLeft() just shows or hides them.
    left_->addWidget(filenameLabel_);
    left_->addWidget(filenameBox_);

    // The template path can change without a refresh() of this row, so the panel listens for it
    // itself. rebuildLeft() uses the filename label and box, so both must exist before this
    // subscription and the first build below.
    templateSubscription_ =
        partners_.templatePath.listen([this](const std::optional<QString>&) { rebuildLeft(); });
    rebuildLeft();
    rebuildRight();
}

void ExpandedPanel::refresh(const OutputSession& output, const PtxSplitterState& state) {
    output_ = output;
    state_ = state;
    // While the user is typing, the model must not overwrite the text. An equal text is not set
    // again either, because setText() would move the cursor and clear the undo history.
    if (!filename_->hasFocus() && filename_->text() != output.filename())
        filename_->setText(output.filename());
    rebuildLeft();
    rebuildRight();
}

bool ExpandedPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filename_ && event->type() == QEvent::FocusOut)
        _commitFilename();
    // The event is passed on after the commit, so the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Sends the typed name to the splitter, trimmed: " Mix " is sent as "Mix", and the field is
// corrected to match. A blank field goes back to the last known name and sends nothing. A name
// equal to the one in output_ is not sent, so leaving the field after Return causes no second
// change once refresh() has brought the new name in.
void ExpandedPanel::_commitFilename() {
    const QString name = filename_->text().trimmed();
    if (name.isEmpty()) {
        filename_->setText(output_.filename());
        return;
    }
    if (name != filename_->text())
        filename_->setText(name);
    if (name != output_.filename())
        partners_.splitter.setFilename(output_.id(), name);
}

// Decides what a tap on a destination does. The selected one can be tapped too, so an unchanged
// target ends here and does not open the file dialog again.
void ExpandedPanel::_onTargetChanged(SessionTarget target) {
    if (target == output_.target())
        return;
    if (target == SessionTarget::currentSession) {
        // At most one output may write into the current Pro Tools session. The search covers the
        // sessions of the last refresh and skips this output by its id; on a match the target
        // stays as it was, and a message explains it if a snack callback is set.
        const bool taken = std::ranges::any_of(state_.sessions, [&](const OutputSession& other) {
            return other.id() != output_.id() && other.target() == SessionTarget::currentSession;
        });
        if (taken) {
            if (partners_.snack)
                partners_.snack(QString::fromUtf8(secondCurrentSessionRefusal),
                                refusalSnackDuration);
            return;
        }
    }
    // This target makes no sense without a file, so setTarget() is not called for it. The splitter
    // hears of it through _pickExisting(), and a cancelled dialog leaves the output unchanged.
    if (target == SessionTarget::openExisting) {
        _pickExisting();
        return;
    }
    partners_.splitter.setTarget(output_.id(), target);
}

void ExpandedPanel::_pickExisting() {
    // The panel may be destroyed while the dialog is open, for instance when the row collapses.
    // The guarded pointer turns null in that case, and it must be tested before partners_ is
    // touched. The id is copied beforehand so that the choice goes to the output the dialog was
    // opened for.
    const QPointer<ExpandedPanel> self(this);
    const QString id = output_.id();
    const std::optional<QString> path = partners_.fileDialogs.openFile(QString(), "ptx");
    if (!path || !self)
        return;
    partners_.splitter.setExistingSession(id, *path);
}

// Asks for folder and name in a single save dialog, which starts with the current name plus
// ".ptx". The answer is split again so that the splitter receives the name without its extension,
// or no name if the user left none. The guard against a vanished panel works as in
// _pickExisting().
void ExpandedPanel::_pickLocation() {
    const QPointer<ExpandedPanel> self(this);
    const QString id = output_.id();
    const std::optional<QString> path = partners_.fileDialogs.saveFile(
        QString::fromUtf8(chooseLocationTitle), output_.filename() + QStringLiteral(".ptx"),
        QStringLiteral("ptx"));
    if (!path || !self)
        return;
    const ChosenLocation chosen = splitChosenLocation(*path);
    partners_.splitter.setSessionLocation(id, chosen.folder, chosen.name);
}

// Builds the line that shows a path with a link to change it, or a warning with a link to choose
// one; null and empty both give the warning. An existing session "/a/b/Mix.ptx" reads "Into
// Mix.ptx · Change…", a folder "/a/b" reads "In /a/b · Change…", and the tooltip holds the full
// path. It also records the same wording in locationText_, so the two must be changed together.
// The returned widget has no parent until the caller adds it to a layout.
QWidget* ExpandedPanel::buildPathLine(const std::optional<QString>& value, bool existing) {
    auto* line = new QWidget;
    auto* row = lineLayout(line);
    const auto pick = [this, existing] { existing ? _pickExisting() : _pickLocation(); };
    const QString shown = value.value_or(QString());
    if (!shown.isEmpty()) {
        const QString lead = existing ? QStringLiteral("Into ") : QStringLiteral("In ");
        const QString target = existing ? shown.mid(shown.lastIndexOf(u'/') + 1) : shown;
        row->addWidget(look::textLabel(lead, look::font(12), look::secondaryText()));
        auto* path = buildEllipsisText(target, look::primaryText());
        path->setFont(monospace(12));
        path->setToolTip(shown);
        row->addWidget(path);
        row->addWidget(
            look::textLabel(QStringLiteral(" \u00B7 "), look::font(12), look::secondaryText()));
        row->addWidget(new LinkText(QStringLiteral("Change\u2026"), pick));
        row->addStretch();
        locationText_ = lead + target + QStringLiteral(" \u00B7 Change\u2026");
    } else {
        const QString missing =
            existing ? QStringLiteral("No session chosen. ") : QStringLiteral("No folder chosen. ");
        const QString link = existing ? QStringLiteral("Choose a .ptx\u2026")
                                      : QStringLiteral("Choose location\u2026");
        row->addWidget(look::textLabel(missing, look::font(12), QColor::fromRgba(look::warningAmber)));
        row->addWidget(new LinkText(link, pick));
        row->addStretch();
        locationText_ = missing + link;
    }
    return line;
}

QWidget* ExpandedPanel::buildTemplateLine() {
    auto* line = new QWidget;
    auto* row = lineLayout(line);
    // The indent of 34 matches the text of ToggleLine, so this line sits under the option it
    // belongs to.
    row->setContentsMargins(34, 0, 0, 0);
    const auto openSettings = [this] {
        if (partners_.openImportSettings)
            partners_.openImportSettings();
    };
    const std::optional<QString>& path = partners_.templatePath.value();
    if (path && !path->isEmpty()) {
        const QString name = stripPtx(*path);
        row->addWidget(look::textLabel(QStringLiteral("Using "), look::font(12), look::secondaryText()));
        auto* shown = buildEllipsisText(name, look::primaryText());
        shown->setFont(monospace(12));
        row->addWidget(shown);
        row->addWidget(
            look::textLabel(QStringLiteral(" \u00B7 change in "), look::font(12), look::secondaryText()));
        row->addWidget(new LinkText(QStringLiteral("Import Settings"), openSettings));
        row->addStretch();
        templateText_ =
            QStringLiteral("Using ") + name + QStringLiteral(" \u00B7 change in Import Settings");
    } else {
        QFont italic = look::font(12);
        italic.setItalic(true);
        row->addWidget(look::textLabel(QStringLiteral("No template selected. Set one in "), italic,
                                 look::secondaryText()));
        auto* link = new LinkText(QStringLiteral("Import Settings"), openSettings);
        // Replaces the font set by the LinkText constructor; the size hint follows because it is
        // measured from the current font.
        link->setFont(italic);
        row->addWidget(link);
        row->addWidget(look::textLabel(QStringLiteral("."), italic, look::secondaryText()));
        row->addStretch();
        templateText_ = QStringLiteral("No template selected. Set one in Import Settings.");
    }
    return line;
}

// Replaces everything in the left column below the filename. The filename label and box are hidden
// for targets without a new session but never rebuilt, which keeps the text, cursor and focus of
// the field.
void ExpandedPanel::rebuildLeft() {
    retireWidget(leftDynamic_);
    // Which of these texts get filled depends on the target, so they are cleared first; otherwise
    // locationText() or noteText() would still report the previous target.
    locationText_.clear();
    noteText_.clear();
    templateText_.clear();
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    const bool newSession = isNewSession(output_.target());
    filenameLabel_->setVisible(newSession);
    filenameBox_->setVisible(newSession);
    if (newSession) {
        column->addWidget(buildPathLine(output_.parentDir(), false));
        column->addSpacing(6);
    }

    column->addWidget(fieldLabel(QStringLiteral("DESTINATION")));
    // The callback goes to _onTargetChanged() rather than straight to the splitter, so a refused
    // or cancelled choice leaves the model alone. The selector is built from output_ and shows a
    // new target after the next rebuild.
    selector_ = new TargetSelector(
        output_.target(), [this](SessionTarget target) { _onTargetChanged(target); },
        state_.openSessionAvailable);
    column->addWidget(selector_, 0, Qt::AlignLeft);

    switch (output_.target()) {
    case SessionTarget::currentSession: {
        QFont italic = look::font(12);
        italic.setItalic(true);
        noteText_ = QStringLiteral("Clips import into the session currently open in Pro Tools.");
        column->addWidget(look::textLabel(noteText_, italic, look::secondaryText()));
        break;
    }
    case SessionTarget::openExisting:
        column->addWidget(buildPathLine(output_.existingPath(), true));
        break;
    case SessionTarget::fromTemplate: {
        noteText_ =
            QStringLiteral("Template sessions aren't wired up yet \u2014 this output would be "
                           "created as a blank session. Use \"New session\" for now.");
        auto* note = look::textLabel(noteText_, look::font(12), QColor::fromRgba(look::warningAmber));
        note->setWordWrap(true);
        column->addWidget(note);
        break;
    }
    case SessionTarget::newPtx:
        break;
    }

    // The previous toggle went away with the old holder, so the pointer is cleared before the case
    // that builds none.
    toggle_ = nullptr;
    if (output_.target() != SessionTarget::fromTemplate) {
        column->addSpacing(4);
        // The id is read at the time of the tap, from the latest copy of the output.
        toggle_ = new ToggleLine(output_.importTemplateTracks(), [this](bool on) {
            partners_.splitter.setImportTemplateTracks(output_.id(), on);
        });
        column->addWidget(toggle_);
        if (output_.importTemplateTracks())
            column->addWidget(buildTemplateLine());
    }
    column->addStretch();
    left_->addWidget(holder);
    leftDynamic_ = holder;
}

// Builds the check boxes in the fixed order of offeredCategories, whatever order the output's own
// set has.
void ExpandedPanel::rebuildRight() {
    retireWidget(rightDynamic_);
    categoryRows_.clear();
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(fieldLabel(QStringLiteral("INCLUDE CATEGORIES")));
    column->addSpacing(4);
    const CategorySet& included = output_.includeCategories();
    for (Category category : offeredCategories) {
        const int clips = countOf(state_.clipCounts, category);
        // Categories without clips get no row here. One that is included but empty stays in the
        // output's set all the same.
        if (clips <= 0)
            continue;
        auto* row = new CategoryCheckboxRow(
            category, included.contains(category),
            included.size() == 1 && included.contains(category), clips,
            [this, category] { partners_.splitter.toggleCategory(output_.id(), category); });
        categoryRows_.append(row);
        column->addWidget(row);
    }
    column->addStretch();
    right_->addWidget(holder);
    rightDynamic_ = holder;
}

QString ExpandedPanel::locationText() const {
    return locationText_;
}

QString ExpandedPanel::noteText() const {
    return noteText_;
}

QString ExpandedPanel::templateText() const {
    return templateText_;
}

// ---- the row ----

OutputSessionRow::OutputSessionRow(OutputRowPartners& partners, const OutputSession& output,
                                   bool expanded, const PtxSplitterState& state, QWidget* parent)
    : QWidget(parent), partners_(partners), output_(output), state_(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The callbacks in this constructor read output_.id() when tapped, so they follow the copy
    // that refresh() last stored.
    header_ = new RowHeader([this] { partners_.splitter.toggleExpand(output_.id()); }, this);
    header_->setObjectName(QStringLiteral("rowHeader"));
    auto* line = lineLayout(header_);
    line->setContentsMargins(0, 0, OutputRowColumns::sidePadding, 0);
    line->setSpacing(OutputRowColumns::spacing);
    chevron_ = new LeadIcons(header_);
    line->addWidget(chevron_);

    auto* nameBox = new QWidget;
    auto* nameLine = lineLayout(nameBox);
    nameLine->setSpacing(4);
    name_ = buildEllipsisText(QString(), look::primaryText());
    name_->setFont(look::font(13, QFont::DemiBold));
    // Lets a tap on the name through to the header, which toggles the row.
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    nameLine->addWidget(name_, 1);
    warning_ = new MissingFolderIcon(nameBox);
    nameLine->addWidget(warning_);
    line->addWidget(nameBox, 1);

    destination_ = look::textLabel(QString(), look::font(12), look::secondaryText());
    destination_->setAlignment(Qt::AlignCenter);
    destination_->setFixedWidth(OutputRowColumns::destination);
    line->addWidget(destination_);

    chips_ = new QWidget;
    chips_->setFixedWidth(OutputRowColumns::contents);
    auto* chipLine = lineLayout(chips_);
    chipLine->setSpacing(4);
    // The stretch stays last in this layout; refreshHeader() inserts the chips before it, which
    // keeps them at the left of their column.
    chipLine->addStretch();
    line->addWidget(chips_);

    clips_ = look::textLabel(QString(), look::font(12), look::secondaryText());
    clips_->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    clips_->setFixedWidth(OutputRowColumns::clips);
    line->addWidget(clips_);

    delete_ = new DeleteButton([this] { partners_.splitter.deleteSession(output_.id()); }, header_);
    line->addWidget(delete_);
    column->addWidget(header_);

    // The labels above start empty, and this call fills them and opens the panel if needed. It has
    // to come last, because it uses every widget created before it.
    refresh(output, expanded, state);
}

// Takes in a new model state and brings the panel in line with the expanded flag: it is created on
// opening, retired on closing, and refreshed while it stays open. The copies are stored first
// because refreshHeader() reads them. A new panel builds itself from the arguments, so it needs no
// refresh in the same pass.
void OutputSessionRow::refresh(const OutputSession& output, bool expanded,
                               const PtxSplitterState& state) {
    output_ = output;
    state_ = state;
    expanded_ = expanded;
    refreshHeader();
    if (expanded && !panel_) {
        panel_ = new ExpandedPanel(partners_, output, state, this);
        layout()->addWidget(panel_);
    } else if (!expanded && panel_) {
        retireWidget(panel_);
        panel_ = nullptr;
    } else if (panel_) {
        panel_->refresh(output, state);
    }
}

void OutputSessionRow::refreshHeader() {
    // The cast relies on the constructor, which always stores a LeadIcons in chevron_.
    static_cast<LeadIcons*>(chevron_)->setExpanded(expanded_);
    name_->setFullText(sessionNameText(output_));
    warning_->setVisible(lacksFolder(output_));
    destination_->setText(targetLabel(output_.target()));
    clips_->setText(clipsTracksText(output_, state_));

    auto* chipLine = static_cast<QHBoxLayout*>(chips_->layout());
    // Retired chips leave chips_ at once, so the indexes below start from a layout that holds
    // nothing but the stretch.
    for (auto* old : chips_->findChildren<CategoryChip*>(Qt::FindDirectChildrenOnly))
        retireWidget(old);
    int at = 0;
    // Chips follow the order of the output's set, and included categories without clips are
    // skipped. With speech and music both holding clips, they go in at 0 and 1, and the stretch
    // moves to 2.
    for (Category category : output_.includeCategories()) {
        if (countOf(state_.clipCounts, category) > 0)
            chipLine->insertWidget(at++, new CategoryChip(category, chips_), 0, Qt::AlignVCenter);
    }
}

QString OutputSessionRow::nameText() const {
    // Returns the whole name, even where the label shows it shortened.
    return name_->fullText();
}

QString OutputSessionRow::destinationText() const {
    return destination_->text();
}

QString OutputSessionRow::clipsText() const {
    return clips_->text();
}

QStringList OutputSessionRow::chipCodes() const {
    QStringList codes;
    // Children are listed in the order they were created, which is the order refreshHeader()
    // inserted them.
    for (const auto* chip : chips_->findChildren<CategoryChip*>(Qt::FindDirectChildrenOnly))
        codes.append(QString::fromUtf8(categoryDisplay(chip->category()).code));
    return codes;
}

bool OutputSessionRow::showsMissingFolder() const {
    // isHidden() reflects what refreshHeader() set on the icon itself. isVisible() would also be
    // false whenever the row or its window is not on screen.
    return !warning_->isHidden();
}

} // namespace mirelo
