// The two buttons at the start of the timeline's toolbar: the source button, which names the
// shown project and, while the pointer rests on it, shows a card of facts about the source
// AAF; and the original-view toggle, which switches between the analysed project and the
// project as it was read.
#pragma once

#include "core/model/project.h"
#include "ui/common/hover_card.h"
#include "ui/common/hover_progress.h"
#include "ui/common/svg_icon.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace mirelo {

// The rows of the source card from the project's metadata groups (`session_info`,
// `aaf_metadata` with its tiers, `summary`), falling back on the project's own values.
QList<InfoRow> sourceInfoRows(const Project& project);

// The project's name as the button shows it: its first 14 characters and "..." when longer.
QString sourceButtonName(const QString& name);

// A frame rate as the card writes it: whole rates without a fraction, others with three
// decimals ("25 fps", "29.970 fps").
QString frameRateText(double fps);

class SourceInfoButton : public QAbstractButton {
    Q_OBJECT
public:
    SourceInfoButton(std::function<void()> onTap, PlaybackClock& clock, QWidget* parent = nullptr);
    void setProject(const Project& project);
    HoverCard& card() { return card_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<Project> project_;
    HoverProgress hover_;
    HoverCard card_;
    TintedSvgIcon icon_;
};

// A square button with the magic-wand icon: lit while the analysed project shows (or under
// the pointer), dim while the original does; its tooltip names what a tap shows.
class OriginalToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 28;

    OriginalToggleButton(std::function<void()> onTap, QWidget* parent = nullptr);
    void setShowingOriginal(bool showingOriginal);
    bool isLit() const { return !showingOriginal_; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool showingOriginal_ = false;
    HoverProgress hover_;
    HoverProgress lit_;
    TintedSvgIcon icon_;
};

} // namespace mirelo
