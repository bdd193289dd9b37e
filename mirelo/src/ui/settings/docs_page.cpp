/*
 * Builds the manual page as one wide clickable row in a settings block; a click goes through
 * openManual() to the opener handed in. The page starts no browser itself: it keeps just the
 * address and the callable.
 */
#include "ui/settings/docs_page.h"

#include "ui/common/glyphs.h"
#include "ui/common/look.h"
#include "ui/settings/settings_rows.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

namespace mirelo {
namespace {

// The whole row is the button: its text at the left, the outward arrow at the right.
class OpenRow : public QAbstractButton {
public:
    explicit OpenRow(QWidget* parent) : QAbstractButton(parent) {
        setText(QLatin1String(DocsPage::openText));
        setFont(look::font(14));
        setCursor(Qt::PointingHandCursor);
        // Qt repaints the row as the pointer enters and leaves; paintEvent() reads underMouse()
        // and relies on those repaints to show or drop the hover ground.
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(46);
    }
    QSize sizeHint() const override { return {320, 46}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse())
            look::paintHoverGround(painter, QRectF(rect()), 0.04, 8);
        painter.setFont(font());
        painter.setPen(look::primaryText());
        // The right inset of 44 ends the text 10 short of the arrow, whose 16-wide box starts 34
        // from the right edge.
        painter.drawText(rect().adjusted(14, 0, -44, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintGlyph(painter, Glyph::openInBrowser, QRectF(width() - 34, height() / 2.0 - 8, 16, 16),
                   look::secondaryText());
    }
};

} // namespace

DocsPage::DocsPage(QUrl address, UrlOpener opener, QWidget* parent)
    : QWidget(parent), address_(std::move(address)), opener_(std::move(opener)) {
    auto* row = new OpenRow(this);
    connect(row, &QAbstractButton::clicked, this, &DocsPage::openManual);
    auto* column = buildPageColumn(*this, QLatin1String(title));
    column->addWidget(new SettingsBlock(QStringLiteral("User manual"), {row}, this));
    column->addStretch(1);
}

void DocsPage::openManual() {
    // Without an opener the click does nothing.
    if (opener_)
        opener_(address_);
}

} // namespace mirelo
