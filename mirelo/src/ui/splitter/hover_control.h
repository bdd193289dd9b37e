// The small tappable controls of the splitter page: each keeps one flag, whether the pointer is
// over it, shows the hand pointer while it can be tapped, and runs its callback on a tap.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

#include <functional>

namespace mirelo {

class HoverControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit HoverControl(std::function<void()> onTap = {}, QWidget* parent = nullptr);

    bool isHovered() const { return hovered_; }
    // A control without a callback is drawn dimmed, keeps the plain pointer and ignores taps.
    void setOnTap(std::function<void()> onTap);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The faint ground of a hovered control, over the whole control.
    void paintHover(QPainter& painter, qreal radius = 6) const;

private:
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// A row of segments on a dark rounded ground, one of them drawn selected: in the accent
// (`accentSelected`) or brighter. A tap on a segment runs its callback, also on the selected one.
class SegmentRow : public QWidget {
    Q_OBJECT
public:
    class Segment : public HoverControl {
    public:
        Segment(const QString& label, bool selected, bool accentSelected, qreal fontSize,
                std::function<void()> onTap, QWidget* parent = nullptr);
        bool isSelected() const { return selected_; }
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        bool selected_;
        bool accentSelected_;
    };

    explicit SegmentRow(QWidget* parent = nullptr);
    void addSegment(Segment* segment);
    const QList<Segment*>& segments() const { return segments_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Segment*> segments_;
};

} // namespace mirelo
