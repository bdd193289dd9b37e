// Small display pieces: the step indicator of the flows, a one-line text that ends in an
// ellipsis when cut, the icon box of cards and a spinning progress ring.
#pragma once

#include "ui/common/glyphs.h"

#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace mirelo {

// A row of `count` blocks, 26 by 6 pixels with 6 between them; the first `filled` (clamped to
// 0..count) in the accent colour, the rest faint.
class StepBlocks : public QWidget {
    Q_OBJECT
public:
    static constexpr int blockWidth = 26;
    static constexpr int blockHeight = 6;
    static constexpr int blockGap = 6;

    StepBlocks(int filled, int count, QWidget* parent = nullptr);
    void setSteps(int filled, int count);
    int filled() const { return filled_; }
    int count() const { return count_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int filled_ = 0;
    int count_ = 0;
};

// One line of 13-pixel text that never wraps and ends in "…" when it does not fit; resting
// the pointer on it for a second shows the whole text as a tooltip.
class EllipsisText : public QLabel {
    Q_OBJECT
public:
    static constexpr int tooltipDelayMs = 1000;

    explicit EllipsisText(QString text, QColor colour, QWidget* parent = nullptr);

    const QString& fullText() const { return fullText_; }
    void setFullText(QString text);
    // Whether the shown text is cut.
    bool isElided() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh();
    void showTip();

    QString fullText_;
    QTimer tipTimer_;
};

// The shared one-line text of lists and cards; `colour` defaults to white at 70 %.
EllipsisText* buildEllipsisText(const QString& text, QWidget* parent = nullptr);
EllipsisText* buildEllipsisText(const QString& text, const QColor& colour,
                                QWidget* parent = nullptr);

// A 36 by 36 rounded box holding a 16-pixel glyph; its border takes the accent when highlighted.
class IconBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 36;

    explicit IconBox(Glyph glyph, QWidget* parent = nullptr);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    bool highlighted_ = false;
};

// A glyph on its own, of a fixed size, in one colour.
class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    GlyphIcon(Glyph glyph, QColor colour, int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph glyph_;
    QColor colour_;
};

// A spinning accent arc: something is loading.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 28, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QVariantAnimation spin_;
};

} // namespace mirelo
