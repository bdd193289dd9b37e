// A short notice laid over the bottom of a window: light text on a faint ground, gone after a
// few seconds. One at a time per window: a new notice replaces the one shown.
#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace mirelo {

class SnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};
    static constexpr int defaultBottomGap = 24;
    static constexpr int sideGap = 24;

    // Shows `text` over the bottom of `context`'s window for `duration`, `bottomGap` pixels above
    // its edge (a page with a bar along the bottom keeps the bar free).
    static SnackBar* show(QWidget& context, const QString& text,
                          std::chrono::milliseconds duration = defaultDuration,
                          int bottomGap = defaultBottomGap);
    // The notice shown over `context`'s window now, or null.
    static SnackBar* shownOver(const QWidget& context);

    const QString& text() const { return text_; }
    std::chrono::milliseconds duration() const { return duration_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget& window, QString text, std::chrono::milliseconds duration, int gap);
    void place();

    QString text_;
    std::chrono::milliseconds duration_;
    int gap_;
    QTimer timer_;
};

} // namespace mirelo
