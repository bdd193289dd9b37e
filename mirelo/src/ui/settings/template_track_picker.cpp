/*
 * Runs a one-shot track choice as a state machine drawn by one function: rebuildBody() reads
 * tracks_, error_ and query_ and replaces the dialog's lower part with a progress ring, an error
 * text or the list of rows. The constructor draws the waiting state first, then fetchTracks()
 * fills tracks_ from the cache at once or from a live read later, and each outcome redraws. Typing
 * in the search field redraws through setQuery(). A click on a row and any other way of closing
 * both end in answer(), which lets just the first of them reach the callback.
 */
#include "ui/settings/template_track_picker.h"

#include "core/support/detached_task.h"
#include "io/settings/template_tracks_notifier.h"
#include "services/protools/pstl_service.h"
#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"
#include "ui/settings/category_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace mirelo {
namespace {

// The header's small settings mark.
class GearMark : public QWidget {
public:
    explicit GearMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintGlyph(painter, Glyph::gear, QRectF(rect()), look::secondaryText());
    }
};

} // namespace

// A track without a colour gets an empty string here, which rebuildBody() later turns back into
// "no colour" and so into a hollow dot.
std::vector<TemplateTrack> templateTracksOf(const std::vector<ProToolsTrack>& tracks) {
    std::vector<TemplateTrack> kept;
    for (const ProToolsTrack& track : tracks)
        kept.push_back({QString::fromStdString(track.name),
                        QString::fromStdString(track.color.value_or(std::string()))});
    return kept;
}

std::vector<TemplateTrack> filterTracks(const std::vector<TemplateTrack>& tracks,
                                        const QString& query) {
    if (query.isEmpty())
        return tracks;
    std::vector<TemplateTrack> kept;
    std::copy_if(
        tracks.begin(), tracks.end(), std::back_inserter(kept),
        [&](const TemplateTrack& t) { return t.name.contains(query, Qt::CaseInsensitive); });
    return kept;
}

// WA_Hover makes Qt repaint the row when the pointer enters or leaves; paintEvent() needs that
// because it reads underMouse() afresh on each paint.
TrackItem::TrackItem(QString name, std::optional<QString> colour, bool selected, QWidget* parent)
    : QAbstractButton(parent), colour_(std::move(colour)), selected_(selected) {
    setText(std::move(name));
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TrackItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover wins over selection: a selected row under the pointer gets 0.08, and 0.05 otherwise.
    if (underMouse() || selected_)
        look::paintHoverGround(painter, QRectF(rect()), underMouse() ? 0.08 : 0.05);
    // `height` is the class constant 36, not QWidget::height(), so the dot's top is at 18 - 5 = 13
    // and it sits centred in the row.
    const QRectF dot(12, height / 2.0 - 5, 10, 10);
    if (colour_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(ptColorFromHex(*colour_).argb));
    } else {
        painter.setPen(QPen(look::white(0.45), 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(dot);
    // Room for the check mark, which starts 28 from the right edge, plus a gap of 8. In a row 328
    // wide, a selected name may run from 32 to 292 and the check is painted from 300 to 316.
    const int right = selected_ ? 36 : 12;
    painter.setFont(look::font(13, selected_ ? QFont::Medium : QFont::Normal));
    painter.setPen(selected_ ? look::primaryText() : look::secondaryText());
    const QRect textBox = rect().adjusted(32, 0, -right, 0);
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
    if (selected_)
        paintGlyph(painter, Glyph::check, QRectF(width() - 28, height / 2.0 - 8, 16, 16),
                   QColor::fromRgba(look::accent));
}

// The dialog keeps references to the cache and the Pro Tools service, so both must outlive it. It
// deletes itself on closing, so callers must not keep a plain pointer to it past that. The layout
// and the search field have to exist before the first rebuildBody(), which appends to the layout,
// and before fetchTracks(), which shows the field.
TrackPickerDialog::TrackPickerDialog(std::optional<QString> current, const QString& title,
                                     TemplateTracksNotifier& cache, PstlService& proTools,
                                     OnAnswer onAnswer, QWidget& window, PrintFn print)
    : QDialog(&window), current_(std::move(current)), cache_(cache), proTools_(proTools),
      onAnswer_(std::move(onAnswer)), print_(std::move(print)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Select track"));
    setFixedWidth(width);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new GearMark(this));
    auto* heading = new QLabel(QStringLiteral("Select track \u2014 %1").arg(title), this);
    heading->setFont(look::font(14, QFont::DemiBold));
    look::setTextColour(*heading, look::primaryText());
    header->addWidget(heading, 1);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search tracks\u2026"));
    search_->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // Hidden until there are tracks to search; it stays hidden when the read fails.
    search_->setVisible(false);
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { setQuery(text); });
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 14, 16, 14);
    column_->setSpacing(10);
    column_->addLayout(header);
    column_->addWidget(search_);
    rebuildBody();
    // The dialog's answer is given once: a choice, or none when it closes otherwise.
    connect(this, &QDialog::finished, this, [this] { answer(std::nullopt); });
    fetchTracks();
}

void TrackPickerDialog::fetchTracks() {
    // A cache that holds an empty list counts as no cache and leads to the live read.
    const auto& cached = cache_.value();
    if (cached && !cached->empty()) {
        QStringList names;
        for (const auto& track : *cached)
            names.append(track.name);
        print_(QStringLiteral("[TrackPicker] using CACHED template tracks (%1): %2")
                   .arg(cached->size())
                   .arg(names.join(QStringLiteral(", "))));
        tracks_ = *cached;
        search_->setVisible(true);
        rebuildBody();
        // The focus is set from the event loop, since this runs inside the constructor, before the
        // dialog is shown. With search_ as context, the call is dropped if the field is destroyed
        // first.
        QTimer::singleShot(0, search_, [field = search_] { field->setFocus(); });
        return;
    }
    print_(QStringLiteral("[TrackPicker] template-track cache empty \u2192 falling back to LIVE "
                          "session read (whatever is open in PT right now)"));
    tracks_.reset();
    error_ = false;
    // The read can outlast the dialog. The QPointer turns null when the dialog is destroyed, so
    // after the wait no member may be touched until it has been checked.
    fireAndForget([self = QPointer<TrackPickerDialog>(this)]() -> QCoro::Task<> {
        std::vector<TemplateTrack> read;
        bool failed = false;
        try {
            read = templateTracksOf(co_await self->proTools_.getProToolsTracks(false));
        } catch (const std::exception&) {
            // Just noted here; the dialog's state changes after the check that it still exists.
            failed = true;
        }
        // An answer that comes after the dialog went is dropped, not cached.
        if (!self)
            co_return;
        if (failed) {
            self->error_ = true;
        } else {
            // Copied before `read` is moved into the cache below. A cache that cannot store the
            // tracks costs a printed line, and the list is shown all the same.
            self->tracks_ = read;
            if (auto stored = self->cache_.setTracks(std::move(read)); !stored)
                self->print_(QStringLiteral("[TrackPicker] could not cache the tracks: ") +
                             stored.error());
            self->search_->setVisible(true);
            QTimer::singleShot(0, self->search_, [field = self->search_] { field->setFocus(); });
        }
        self->rebuildBody();
    });
}

void TrackPickerDialog::setQuery(const QString& query) {
    query_ = query;
    rebuildBody();
}

// An empty string is a real choice ("None") and closes the dialog as accepted; std::nullopt means
// dismissed.
void TrackPickerDialog::answer(std::optional<QString> choice) {
    if (answered_)
        return;
    // Set before the callback and done(), because done() emits finished, which calls answer()
    // again; that second call must return at once.
    answered_ = true;
    if (onAnswer_)
        onAnswer_(std::move(choice));
    // When the dialog was dismissed it is already hidden by the time finished arrives, so done()
    // is not called a second time. The test of `choice` still works after the move: a moved-from
    // optional keeps its engaged state.
    if (isVisible())
        done(choice ? QDialog::Accepted : QDialog::Rejected);
}

// Searches the current body alone, so the result is empty while reading or after an error. The
// pointers last until the next rebuildBody(), which a single typed letter triggers.
std::vector<TrackItem*> TrackPickerDialog::items() const {
    if (!body_)
        return {};
    const auto found = body_->findChildren<TrackItem*>();
    return {found.begin(), found.end()};
}

// Finds the label by the object name that rebuildBody() gives it, so the two strings must stay
// equal; the same goes for bodyText().
QString TrackPickerDialog::noMatchText() const {
    auto* line = body_ ? body_->findChild<QLabel*>(QStringLiteral("noMatch")) : nullptr;
    return line ? line->text() : QString();
}

QString TrackPickerDialog::bodyText() const {
    auto* text = body_ ? body_->findChild<QLabel*>(QStringLiteral("bodyText")) : nullptr;
    return text ? text->text() : QString();
}

void TrackPickerDialog::rebuildBody() {
    // The old body lives on until the event loop deletes it, but body_ moves to the new one at
    // once, so the lookups above never see stale rows.
    if (body_)
        body_->deleteLater();
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // No tracks and no error means the read is still running. A read that returned an empty list
    // leaves tracks_ set, and so reaches the list branch.
    if (!tracks_ && !error_) {
        column->addWidget(new ProgressRing(24, body_), 0, Qt::AlignCenter);
    } else if (error_) {
        auto* text = new QLabel(QLatin1String(noConnectionText), body_);
        text->setObjectName(QStringLiteral("bodyText"));
        text->setFont(look::font(13));
        look::setTextColour(*text, look::secondaryText());
        column->addWidget(text);
    } else {
        auto* list = new QWidget;
        auto* items = new QVBoxLayout(list);
        items->setContentsMargins(0, 0, 0, 0);
        items->setSpacing(0);
        // Added outside the filter, so the choice can be cleared whatever the query is. It carries
        // the check when no current track was given.
        auto* none = new TrackItem(QStringLiteral("None"), std::nullopt, !current_, list);
        connect(none, &QAbstractButton::clicked, this, [this] { answer(QString()); });
        items->addWidget(none);
        const auto shown = filterTracks(*tracks_, query_);
        // Tracks are told apart by name alone: two with the same name are both checked and give
        // the same answer. A current track that is missing from the list leaves no row checked.
        for (const auto& track : shown) {
            auto* item = new TrackItem(
                track.name, track.color.isEmpty() ? std::nullopt : std::optional(track.color),
                current_ && *current_ == track.name, list);
            connect(item, &QAbstractButton::clicked, this,
                    [this, name = track.name] { answer(name); });
            items->addWidget(item);
        }
        if (shown.empty()) {
            auto* line = new QLabel(QStringLiteral("No tracks match \"%1\"").arg(query_), list);
            line->setObjectName(QStringLiteral("noMatch"));
            line->setFont(look::font(12));
            line->setContentsMargins(12, 8, 12, 8);
            look::setTextColour(*line, look::disabledText());
            items->addWidget(line);
        }
        // Takes up spare height, so that the rows stay at the top when the scroll area stretches
        // the list.
        items->addStretch(1);
        auto* scroll = new QScrollArea(body_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(list);
        // As high as the rows need, up to 280: "None" and six tracks take 7 * 36 = 252 and fit,
        // while a seventh track makes 288 and the list scrolls.
        scroll->setFixedHeight(std::min(listHeight, list->sizeHint().height()));
        column->addWidget(scroll);
    }
    column_->addWidget(body_);
}

TrackPickerDialog* showTemplateTrackPicker(QWidget& window, std::optional<QString> current,
                                           const QString& title, TemplateTracksNotifier& cache,
                                           PstlService& proTools,
                                           TrackPickerDialog::OnAnswer onAnswer, PrintFn print) {
    auto* picker = new TrackPickerDialog(std::move(current), title, cache, proTools,
                                         std::move(onAnswer), window, std::move(print));
    // Returns at once without waiting for a choice; the answer arrives later through the callback.
    picker->open();
    return picker;
}

} // namespace mirelo
