/*
 * Shows each analyzed track beside its template track and lets the user change the match by menu,
 * for one row or for the whole selection. The model holds the mode, the selection and the choices;
 * the widgets only pass clicks to it. Its change callback and the subscriptions all lead to
 * redraw(), which discards the rows and builds them anew. Row pointers therefore last only until
 * the next redraw, and handlers carry a track's key instead. Menus share ownership of the model
 * and belong to the view, so they outlast the rows they were opened from.
 */
#include "ui/session_data/match_template.h"

#include "core/support/detached_task.h"
#include "ui/common/buttons.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/settings/settings_rows.h"
#include "ui/timeline/key_mapping.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace mirelo {
namespace {

// Used by the header, the headings and the rows alike, so that their left edges line up.
constexpr int sidePadding = 16;
constexpr int arrowGap = 36; // between the pill column and the destination column
constexpr int menuMinWidth = 200;
constexpr int menuMaxWidth = 250;
constexpr int menuMaxHeight = 300;

QColor colourOf(Color colour) {
    return QColor::fromRgba(colour.argb);
}

// Light text on dark fills, dark text on light ones.
QColor textOn(const QColor& fill) {
    // lightnessF() is the mean of the largest and smallest channel. A fill of (200, 180, 160)
    // gives 180/255, about 0.71, and gets dark text; (220, 40, 40) gives about 0.51 and gets light
    // text.
    return fill.lightnessF() > 0.62 ? QColor(0x1B, 0x1D, 0x21) : look::primaryText();
}

// A menu item's dot: a ring for "New Track", else filled with the template track's colour.
QIcon dotIcon(std::optional<QColor> fill) {
    // 28 pixels at a ratio of 2 make a 14 by 14 icon that stays sharp on dense screens. The
    // painter works in those 14 units, so the 8-wide dot has a margin of 3 on every side.
    QPixmap pixmap(28, 28);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(3, 3, 8, 8);
    if (fill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*fill);
    } else {
        painter.setPen(QPen(look::white(0.55), 1.2));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(dot);
    return QIcon(pixmap);
}

// The row's name on a rounded fill of its colour.
class TrackPill : public QWidget {
public:
    TrackPill(QString text, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        setFont(look::font(12.5, QFont::Medium));
        // Set before the text is moved away; it gives the full name when the pill has to cut it.
        setToolTip(text);
        text_ = std::move(text);
        setMinimumWidth(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {QFontMetrics(font()).horizontalAdvance(text_) + 28, 26};
    }

protected:
    // The layout may stretch the widget far beyond the name, but the fill ends with the text. A
    // name 100 wide in a widget of 200 gets a box of 128 and 104 for its text; in a widget of 90
    // the box is 90 and the name is elided to 66.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics metrics(font());
        // A little slack: the advance is rounded, and a text that fits must not be cut.
        const int width = std::min(this->width(), metrics.horizontalAdvance(text_) + 28);
        const QRectF box(0, 0, width, height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawRoundedRect(box, 6, 6);
        painter.setPen(textOn(colour_));
        painter.drawText(box.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(text_, Qt::ElideRight, width - 24));
    }

private:
    QString text_;
    QColor colour_;
};

} // namespace

DestinationDropdown::DestinationDropdown(QString label, QColor colour, bool hasDestination,
                                         Action onTap, QWidget* parent)
    : QAbstractButton(parent), label_(std::move(label)), colour_(colour),
      hasDestination_(hasDestination) {
    // Makes Qt repaint when the pointer enters or leaves, which the hover shade in paintEvent()
    // depends on.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFont(look::font(12.5, hasDestination ? QFont::Medium : QFont::Normal));
    setToolTip(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumWidth(90);
    // An empty action is not connected, as calling it on a click would throw.
    if (onTap)
        connect(this, &QAbstractButton::clicked, this, std::move(onTap));
}

QSize DestinationDropdown::sizeHint() const {
    // 12 on the left, 28 on the right for the chevrons and 4 of slack for rounding.
    return {QFontMetrics(font()).horizontalAdvance(label_) + 44, 26};
}

void DestinationDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pressed wins over hovered. Without a destination the fill's alpha goes from 0.16 to 0.23
    // under the pointer and 0.28 when pressed; with one, the lift is added to the colour's own
    // alpha and capped at 1.
    const qreal lift = isDown() ? 0.12 : underMouse() ? 0.07 : 0.0;
    QColor fill = colour_;
    fill.setAlphaF(float(std::min(1.0, (hasDestination_ ? colour_.alphaF() : 0.16) + lift)));
    // Half a pixel in on each side, so that the 1-wide outline lies on whole pixels and is not
    // clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(hasDestination_ ? QPen(Qt::NoPen) : QPen(colour_, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 6, 6);
    const QColor text = hasDestination_ ? textOn(colour_) : look::primaryText();
    painter.setPen(text);
    // The text stops 28 before the right edge and the chevrons begin 23 before it, which leaves a
    // gap of 5 between them.
    const QRectF textBox = box.adjusted(12, 0, -28, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(label_, Qt::ElideRight, int(textBox.width())));
    const qreal x = box.right() - 18;
    const qreal y = box.center().y();
    paintGlyph(painter, Glyph::chevronUp, QRectF(x - 5, y - 8, 10, 10), text);
    paintGlyph(painter, Glyph::chevronDown, QRectF(x - 5, y - 2, 10, 10), text);
}

MappingRow::MappingRow(const EffectiveTrack& track, std::optional<QString> destination,
                       bool selected, QWidget* parent)
    : QWidget(parent), track_(track), selected_(selected) {
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(sidePadding, 7, sidePadding, 7);
    line->setSpacing(0);
    line->addWidget(new TrackPill(track.name, colourOf(track.colour), this), 1);
    auto* arrow = new GlyphIcon(Glyph::arrowRight, look::secondaryText(), 14, this);
    // Widened to the same gap the column headings leave. With equal stretch on both sides, the two
    // halves of the row then stand under their headings.
    arrow->setFixedSize(arrowGap, 14);
    line->addWidget(arrow, 0, Qt::AlignVCenter);
    const bool has = destination.has_value();
    // The dropdown takes the analyzed track's colour, like the pill, whichever template track is
    // chosen.
    destination_ = new DestinationDropdown(
        has ? *destination : QString::fromUtf8(MatchTemplate::newTrackText), colourOf(track.colour),
        has, [this] { Q_EMIT destinationTapped(); }, this);
    line->addWidget(destination_, 1);
}

void MappingRow::paintEvent(QPaintEvent*) {
    if (!selected_)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), look::white(0.07));
}

// A left press on the dropdown is consumed by that button and does not select the row. A right
// press is ignored by it and arrives here, so the bulk menu opens from anywhere on the row.
void MappingRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT clicked(event->modifiers());
    else if (event->button() == Qt::RightButton)
        Q_EMIT rightClicked(event->globalPosition().toPoint(), event->modifiers());
}

// The view copies the partners and the model then takes the originals by move, so `partners_` must
// be initialised before `model_`.
MatchTemplate::MatchTemplate(MatchTemplatePartners partners, MatchMode mode, QWidget* parent)
    : QWidget(parent), partners_(partners),
      model_(std::make_shared<MatchTemplateModel>(std::move(partners), mode)) {
    setObjectName(QStringLiteral("matchTemplate"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 12);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(sidePadding, 0, sidePadding - 4, 8);
    header->addWidget(look::textLabel(QStringLiteral("Track Matching"),
                                      look::font(14, QFont::DemiBold), look::primaryText(), this));
    header->addStretch(1);
    spinner_ = new ProgressRing(16, this);
    header->addWidget(spinner_);
    refresh_ = new GlyphButton(Glyph::turningArrows, 26, 14,
                               QStringLiteral("Refresh Pro Tools tracks"), this);
    connect(refresh_, &QAbstractButton::clicked, this,
            [model = model_] { fireAndForget(model->refresh()); });
    header->addWidget(refresh_);
    column->addLayout(header);

    auto* headings = new QHBoxLayout;
    headings->setContentsMargins(sidePadding, 4, sidePadding, 8);
    headings->setSpacing(0);
    const QFont headingFont = look::font(10.5, QFont::DemiBold, 0.06);
    headings->addWidget(
        look::textLabel(QStringLiteral("Analyzed Track"), headingFont, look::disabledText(), this),
        1);
    headings->addSpacing(arrowGap);
    headings->addWidget(
        look::textLabel(QStringLiteral("Template Track"), headingFont, look::disabledText(), this),
        1);
    column->addLayout(headings);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    rule->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 18);"));
    column->addWidget(rule);

    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    column->addLayout(rowsColumn_);
    empty_ =
        look::textLabel(QString::fromUtf8(emptyText), look::font(13), look::secondaryText(), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setContentsMargins(0, 28, 0, 28);
    column->addWidget(empty_);
    column->addStretch(1);

    // The listeners ignore the value they are given, because redraw() reads everything afresh from
    // the model.
    model_->setChanged([this] { redraw(); });
    const auto changed = [this] { redraw(); };
    subscriptions_.push_back(partners_.project.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(partners_.sessionData.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(
        partners_.importSettings.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(
        partners_.templateTracks.listen([changed](const auto&) { changed(); }));
    subscriptions_.push_back(partners_.templatePath.listen([changed](const auto&) { changed(); }));
    redraw();
    // After the first build, as its own task.
    QTimer::singleShot(0, this, [model = model_] { fireAndForget(model->firstShow()); });
}

MatchTemplate::~MatchTemplate() {
    // A read still on its way ends without a view.
    model_->detach();
    // Ended by hand so that no notifier can call redraw() while the members are being destroyed.
    subscriptions_.clear();
}

// Null when no row has this key. The pointer must not be kept past the next redraw().
MappingRow* MatchTemplate::row(const QString& key) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](MappingRow* row) { return row->track().key == key; });
    return found == rows_.end() ? nullptr : *found;
}

bool MatchTemplate::showsLoading() const {
    // isHidden() tells what redraw() decided; isVisible() would also be false while the window
    // itself is not shown.
    return !spinner_->isHidden();
}

bool MatchTemplate::showsEmptyText() const {
    return !empty_->isHidden();
}

QStringList MatchTemplate::groupHeadings() const {
    return groupHeadings_;
}

void MatchTemplate::redraw() {
    const bool importing = model_->mode() == MatchMode::import;
    // The spinner and the refresh button share one place in the header, and these conditions never
    // show both. Outside import mode neither is shown.
    spinner_->setVisible(importing && model_->loading());
    refresh_->setVisible(importing && !model_->loading() && !model_->isTemplateFileDerived());

    // A redraw can start inside a signal from one of these rows, for example a click that changes
    // the selection. Deleting the panel at once would destroy the sender during its own handler,
    // so it is only hidden now and deleted later by the event loop.
    if (rowsPanel_) {
        rowsPanel_->hide();
        rowsPanel_->deleteLater();
    }
    rows_.clear();
    groupHeadings_.clear();
    rowsPanel_ = new QWidget(this);
    auto* list = new QVBoxLayout(rowsPanel_);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const std::vector<EffectiveTrack> tracks = model_->rows();
    std::optional<QString> previousGroup;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const EffectiveTrack& track = tracks[i];
        // A heading opens each run of equal groups, not each group. Tracks in groups A, A, none, A
        // give two "A" headings, since the ungrouped track resets `previousGroup`.
        if (track.group && (i == 0 || track.group != previousGroup)) {
            groupHeadings_ << *track.group;
            auto* heading = new QWidget(rowsPanel_);
            auto* line = new QHBoxLayout(heading);
            line->setContentsMargins(sidePadding, 12, sidePadding, 4);
            line->setSpacing(10);
            line->addWidget(look::textLabel(*track.group, look::font(11, QFont::DemiBold),
                                            look::secondaryText(), heading));
            auto* rule = new QWidget(heading);
            rule->setFixedHeight(1);
            rule->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 18);"));
            line->addWidget(rule, 1, Qt::AlignVCenter);
            list->addWidget(heading);
        }
        previousGroup = track.group;
        // The destination and the selection are read once, here; a row never updates itself, so
        // any change to them needs a redraw.
        auto* row = new MappingRow(track, model_->destinationOf(track),
                                   model_->selection().contains(track.key), rowsPanel_);
        // `track` refers into the local vector, which is gone when the handlers run, so they
        // capture a copy of the key.
        const QString key = track.key;
        connect(row, &MappingRow::clicked, this, [this, key](Qt::KeyboardModifiers modifiers) {
            model_->click(key, {.shift = modifiers.testFlag(Qt::ShiftModifier),
                                .command = modifiers.testFlag(commandModifier)});
        });
        connect(row, &MappingRow::rightClicked, this,
                [this, key](QPoint at, Qt::KeyboardModifiers modifiers) {
                    openBulkMenu(key, at, modifiers);
                });
        connect(row, &MappingRow::destinationTapped, this, [this, key] { openRowMenu(key); });
        list->addWidget(row);
        rows_.push_back(row);
        // Lines go between rows only: three tracks get two.
        if (i + 1 < tracks.size()) {
            auto* divider = new QWidget(rowsPanel_);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 10);"));
            list->addWidget(divider);
        }
    }
    rowsColumn_->addWidget(rowsPanel_);
    empty_->setVisible(tracks.empty());
}

// Builds the menu but leaves opening it to the caller. `choose` gets no value for "New Track",
// else the template track's name. A heading marks the bulk menu, which leaves out the notes on
// loading and on having no tracks.
QMenu* MatchTemplate::buildMenu(std::optional<QString> heading,
                                std::function<void(std::optional<QString>)> choose) {
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing, so the returned pointer is good only until then. Its
    // parent is the view, not a row, so a redraw while it is open does not destroy it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(settingsMenuStyle());
    menu->setMinimumWidth(menuMinWidth);
    menu->setMaximumWidth(menuMaxWidth);
    menu->setMaximumHeight(menuMaxHeight);
    if (heading)
        menu->addAction(*heading)->setEnabled(false);
    QObject::connect(menu->addAction(dotIcon(std::nullopt), QString::fromUtf8(newTrackText)),
                     &QAction::triggered, menu, [choose] { choose(std::nullopt); });
    // No value means the tracks are not available yet, an empty list that there are none. "New
    // Track" was added above and can be chosen in either case.
    const auto tracks = model_->templateTracks();
    if (!tracks) {
        if (!heading)
            menu->addAction(QStringLiteral("Loading\u2026"))->setEnabled(false);
    } else if (tracks->empty()) {
        if (!heading)
            menu->addAction(QString::fromUtf8(noTracksText))->setEnabled(false);
    } else {
        for (const TemplateTrack& track : *tracks) {
            const QString name = track.name;
            QObject::connect(
                menu->addAction(dotIcon(colourOf(templateTrackColour(track.color))), name),
                &QAction::triggered, menu, [choose, name] { choose(name); });
        }
    }
    return menu;
}

QMenu* MatchTemplate::openRowMenu(const QString& key) {
    MappingRow* shown = row(key);
    // The track may have left the list since the caller got its key.
    if (!shown)
        return nullptr;
    QMenu* menu = buildMenu(std::nullopt, [model = model_, key](std::optional<QString> choice) {
        model->chooseOnRow(key, choice);
    });
    DestinationDropdown* control = shown->destination();
    // popup() returns at once, and the choice arrives later through the callback. The menu opens 2
    // below the dropdown's lower edge.
    menu->popup(control->mapToGlobal(QPoint(0, control->height() + 2)));
    return menu;
}

QMenu* MatchTemplate::openBulkMenu(const QString& key, QPoint globalPosition,
                                   Qt::KeyboardModifiers modifiers) {
    // With A and B selected, a right click on B keeps both, so the choice applies to both. A right
    // click on C goes to the model as a click first, with the same modifiers. That click may
    // rebuild the rows, so only the key and the position are used from here on.
    if (!model_->selection().contains(key))
        model_->click(key, {.shift = modifiers.testFlag(Qt::ShiftModifier),
                            .command = modifiers.testFlag(commandModifier)});
    // Built after that click, so the heading counts the selection as it now stands.
    QMenu* menu = buildMenu(
        bulkAssignHeading(int(model_->selection().size())),
        [model = model_](std::optional<QString> choice) { model->chooseForSelection(choice); });
    menu->popup(globalPosition);
    return menu;
}

void MatchTemplate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    look::paintContentBox(painter, QRectF(rect()));
}

} // namespace mirelo
