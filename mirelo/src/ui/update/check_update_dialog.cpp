/*
 * Builds and places an overlay panel that announces a newer version and offers a button to
 * download it. The static show queues the construction on the event loop, and the shared pointer
 * shown_ keeps a second dialog from appearing and lets hide and current find the live one. The
 * constructor stacks title, message, version box, optional notes and button in one column, then
 * has placePanel centre the result. A resize of the layer places the panel again.
 */
#include "ui/update/check_update_dialog.h"

#include "ui/common/glyphs.h"
#include "ui/common/indicators.h"
#include "ui/common/look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace mirelo {
namespace {

// A rounded box behind part of the panel: a faint tint, or the darker box of the notes.
class Box : public QWidget {
public:
    enum class Kind { tinted, dark };
    Box(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kind_ == Kind::tinted ? look::white(0.05) : look::black(0.22));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    Kind kind_;
};

// Paints just the background; the labels and buttons are child widgets, which Qt draws on top of
// it.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TarvoDialogUtil::paintDecoration(painter, QRectF(rect()));
    }
};

// The label belongs to `parent`. With a null parent the caller must pass it to something that
// takes ownership, as the release notes do through setWidget.
QLabel* text(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setFont(font);
    look::setTextColour(*label, colour);
    return label;
}

} // namespace

// A QPointer turns null when the dialog is destroyed, whatever destroyed it, so a later show can
// build a new one.
QPointer<CheckUpdateDialog> CheckUpdateDialog::shown_;

void CheckUpdateDialog::show(QWidget& host, QString currentVersion, QString newVersion,
                             Action onDownload, std::optional<QString> releaseNotes) {
    if (shown_)
        return;
    // `host` is also the timer's context object: if it is destroyed before the timer fires, the
    // lambda is dropped and its reference to `host` goes unused. The lambda owns the strings and
    // the action because it runs after this call has returned.
    QTimer::singleShot(0, &host,
                       [&host, currentVersion = std::move(currentVersion),
                        newVersion = std::move(newVersion), onDownload = std::move(onDownload),
                        releaseNotes = std::move(releaseNotes)]() mutable {
                           // Two calls in the same event loop pass both get past the first check,
                           // since shown_ is set only below. The second timer then stops here.
                           if (shown_)
                               return;
                           shown_ = new CheckUpdateDialog(host, currentVersion, newVersion,
                                                          std::move(onDownload), releaseNotes);
                           // The static show of this class hides the one of QWidget, so the base
                           // class has to be named.
                           shown_->QWidget::show();
                           shown_->raise();
                       });
}

void CheckUpdateDialog::hide() {
    takeDownShown(shown_);
}

CheckUpdateDialog* CheckUpdateDialog::current() {
    return shown_.data();
}

CheckUpdateDialog::CheckUpdateDialog(QWidget& host, const QString& currentVersion,
                                     const QString& newVersion, Action onDownload,
                                     const std::optional<QString>& releaseNotes)
    : CoverLayer(host, Qt::transparent) {
    setObjectName(QStringLiteral("checkUpdateDialog"));
    panel_ = new Panel(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    column->setSpacing(0);

    auto* titleLine = new QHBoxLayout;
    titleLine->addWidget(text(QString::fromLatin1(titleText), look::font(18, QFont::Bold),
                              look::primaryText(), panel_));
    titleLine->addStretch(1);
    auto* close = new GlyphButton(Glyph::cross, 28, 14, QStringLiteral("Close"), panel_);
    // Goes through the static hide, so closing takes the same path as a call from outside.
    connect(close, &QAbstractButton::clicked, this, [] { CheckUpdateDialog::hide(); });
    close_ = close;
    titleLine->addWidget(close);
    column->addLayout(titleLine);
    column->addSpacing(12);

    auto* message =
        text(QString::fromLatin1(messageText), look::font(14), look::secondaryText(), panel_);
    message->setWordWrap(true);
    column->addWidget(message);
    column->addSpacing(20);

    auto* versions = new Box(Box::Kind::tinted, panel_);
    auto* versionLine = new QHBoxLayout(versions);
    versionLine->setContentsMargins(16, 12, 16, 12);
    const auto versionColumn = [&](const QString& caption, const QString& version,
                                   QFont::Weight weight, Qt::Alignment alignment) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(4);
        auto* captionLabel = text(caption, look::font(12), look::secondaryText(), versions);
        auto* versionLabel = text(version, look::font(14, weight), look::primaryText(), versions);
        captionLabel->setAlignment(alignment);
        versionLabel->setAlignment(alignment);
        // Names the value label after its caption, so it can be looked up as "Current Version" or
        // "New Version".
        versionLabel->setObjectName(caption);
        stack->addWidget(captionLabel);
        stack->addWidget(versionLabel);
        return stack;
    };
    versionLine->addLayout(versionColumn(QStringLiteral("Current Version"), currentVersion,
                                         QFont::Normal, Qt::AlignLeft));
    versionLine->addStretch(1);
    versionLine->addWidget(new GlyphIcon(Glyph::arrowRight, look::secondaryText(), 18, versions), 0,
                           Qt::AlignVCenter);
    versionLine->addStretch(1);
    versionLine->addLayout(
        versionColumn(QStringLiteral("New Version"), newVersion, QFont::Bold, Qt::AlignRight));
    column->addWidget(versions);

    // Without a value there is no heading and no box, and notes_ stays null. A value that holds an
    // empty text still gets both.
    if (releaseNotes) {
        column->addSpacing(20);
        column->addWidget(text(QString::fromLatin1(changelogText), look::font(14, QFont::DemiBold),
                               look::primaryText(), panel_));
        column->addSpacing(8);
        auto* box = new Box(Box::Kind::dark, panel_);
        auto* boxLine = new QVBoxLayout(box);
        boxLine->setContentsMargins(12, 10, 6, 10);
        notes_ = new QScrollArea(box);
        notes_->setFrameShape(QFrame::NoFrame);
        // The label follows the width of the viewport, so long notes wrap and grow downwards, and
        // the vertical bar scrolls them.
        notes_->setWidgetResizable(true);
        notes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        notes_->setStyleSheet(look::thinScrollAreaStyle());
        auto* notes = text(*releaseNotes, look::font(13), look::primaryText(), nullptr);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setWordWrap(true);
        notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        notes_->setWidget(notes);
        boxLine->addWidget(notes_);
        // The limit includes the margins of 10 above and below, so of 120 pixels at most 100 are
        // left for the scroll area.
        box->setMaximumHeight(notesMaxHeight);
        column->addWidget(box);
    }

    column->addSpacing(24);
    download_ = new TarvoTextButton(QString::fromLatin1(downloadText), std::move(onDownload),
                                    TarvoButtonVariant::primary, panel_);
    column->addWidget(download_, 0, Qt::AlignRight);
    placePanel();
}

void CheckUpdateDialog::resizeEvent(QResizeEvent* event) {
    CoverLayer::resizeEvent(event);
    placePanel();
}

// Centres the panel and shrinks it in small windows. A layer 1000 wide gives a panel of 450 at x =
// 275; one 400 wide gives 400 - 36 = 364 at x = 18. The inner max keeps the size from going
// negative below 36.
void CheckUpdateDialog::placePanel() {
    if (!panel_)
        return;
    const int width = std::min(panelWidth, std::max(0, this->width() - 2 * windowMargin));
    // The wrapped message makes the height depend on the width. A layout that reports no such
    // height falls back to its size hint.
    const int height = std::min(panel_->layout()->heightForWidth(width) > 0
                                    ? panel_->layout()->heightForWidth(width)
                                    : panel_->sizeHint().height(),
                                std::max(0, this->height() - 2 * windowMargin));
    panel_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

} // namespace mirelo
