// A card that opens beside a target while the pointer rests on it: shown inside the window,
// above everything, with its top-left corner a few pixels below the target's bottom-left. It
// closes 120 ms after the pointer has left both the target and the card, so the pointer can
// travel from one to the other. The delay runs on a clock handed in, so tests advance it.
#pragma once

#include "services/playback/playback_clock.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mirelo {

// One line of a card: a label in a fixed column and its value; a row without a label is its
// value alone across the card.
struct InfoRow {
    QString label;
    QString value;
    friend bool operator==(const InfoRow&, const InfoRow&) = default;
};

// What a card of rows shows and how: a title (after a dot in `dot` when given), then the rows.
struct InfoCardLook {
    QColor border;
    int width = 220;       // the card's width, or its largest with `fitWidth`
    bool fitWidth = false; // narrower when the content is
    std::optional<QColor> dot;
    QString title;
    QColor titleColour;
    int titleGap = 6;       // between the title and the first row
    int labelWidth = 70;    // the label column; 0 for value-only rows
    bool wrapValues = true; // long values wrap; else they are cut with an ellipsis
    bool dividers = false;  // a thin line between two rows
    int rowPadding = 2;     // above and below each row
    QColor labelColour;
    QColor valueColour;
};

// The dark, rounded ground of a hover card with a 1-pixel border and a soft shadow; the card's
// content lies inside its margins.
class HoverCardFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int shadow = 6; // room around the card for its shadow

    HoverCardFrame(QColor border, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor border_;
};

// A HoverCardFrame child of `window` holding the title and the rows; named children
// ("cardTitle", "rowLabel", "rowValue") carry the texts.
QWidget* buildInfoCard(QWidget* window, const InfoCardLook& look, const QList<InfoRow>& rows);

class HoverCard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds closeDelay{120};
    // Builds the card (usually a HoverCardFrame) as a child of `window`.
    using Build = std::function<QWidget*(QWidget* window)>;

    HoverCard(QWidget& target, int gap, Build build, PlaybackClock& clock);
    ~HoverCard() override;

    // What the next opening shows; an open card keeps its content.
    void setBuild(Build build) { build_ = std::move(build); }
    bool isOpen() const { return card_ != nullptr; }
    QWidget* card() const { return card_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void scheduleHide();
    void close();

    QWidget& target_;
    int gap_;
    Build build_;
    PlaybackClock& clock_;
    QPointer<QWidget> card_;
    bool hoveringTarget_ = false;
    bool hoveringCard_ = false;
    std::unique_ptr<PlaybackTimer> hideTimer_;
};

} // namespace mirelo
