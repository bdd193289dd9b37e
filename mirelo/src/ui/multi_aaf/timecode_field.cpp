/*
 * Keeps a line edit in timecode form by rebuilding its whole text after each user edit, and
 * carries overflow only on commit. `value_` holds what the owner last gave, and typed text never
 * goes into it directly: a commit offers the text to the callback, then shows `value_` again. A
 * value the owner does not take therefore disappears from the field.
 */
#include "ui/multi_aaf/timecode_field.h"

#include "ui/common/look.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QTimer>

namespace mirelo {

namespace timecode_input {

namespace {
constexpr int digitCount = 8;

QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}
} // namespace

QString formatDigits(const QString& digits) {
    const QString padded = digits.rightJustified(digitCount, QLatin1Char('0'));
    return padded.mid(0, 2) + QLatin1Char(':') + padded.mid(2, 2) + QLatin1Char(':') +
           padded.mid(4, 2) + QLatin1Char(':') + padded.mid(6, 2);
}

QString formatEditUpdate(const QString& text) {
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // Keeping the last 8 digits makes typing shift left: a 5 typed at the end of 00:00:00:00 gives
    // nine digits, the first drops out, and 00:00:00:05 remains.
    return formatDigits(digits.right(digitCount));
}

QString normalizeOverflow(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return text;
    qint64 values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qint64 value = parts[i].toLongLong(&ok);
        values[i] = ok ? value : 0;
    }
    auto& [hours, minutes, seconds, frames] = values;
    // Seconds go first so that their carry can overflow the minutes: 00:59:75:10 becomes 60
    // minutes and 15 seconds, then 01:00:15:10.
    minutes += seconds / 60;
    seconds %= 60;
    hours += minutes / 60;
    minutes %= 60;
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(seconds) + QLatin1Char(':') + twoDigits(frames);
}

} // namespace timecode_input

TcField::TcField(QString value, std::function<void(const QString&)> onCommit, QWidget* parent)
    : QLineEdit(value, parent), value_(std::move(value)), onCommit_(std::move(onCommit)) {
    setFont(look::font(13, QFont::Normal));
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,13); color: #F2F2F3;"
                                 " border: 1px solid rgba(255,255,255,30); border-radius: 6px;"
                                 " padding: 3px 6px; }"
                                 "QLineEdit:focus { border-color: #FF4402; }"));
    // textEdited is emitted for user edits only, so the setText() inside does not call this
    // handler again.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        setText(timecode_input::formatEditUpdate(text));
        setCursorPosition(int(this->text().size()));
    });
}

void TcField::setValue(const QString& value) {
    value_ = value;
    // While the field has focus the typed text is left alone; the new value appears with the next
    // commit.
    if (!hasFocus())
        setText(value);
}

QSize TcField::sizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("00:00:00:00")) + 24,
            QLineEdit::sizeHint().height()};
}

void TcField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // After the click that gave the focus has placed the caret.
    QTimer::singleShot(0, this, [this] {
        // The focus may have moved on before the timer fires.
        if (hasFocus())
            selectAll();
    });
}

void TcField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    commit();
}

void TcField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // clearFocus() reaches commit() through focusOutEvent(), so calling it here as well would
    // commit twice.
    if (hasFocus())
        clearFocus(); // leaving the field commits
    else
        commit();
}

void TcField::commit() {
    const QString normalized = timecode_input::normalizeOverflow(text().trimmed());
    if (normalized != value_ && onCommit_)
        onCommit_(normalized); // the owner may give the new value at once
    // Reads `value_` after the callback, which may have changed it through setValue().
    setText(value_);
}

} // namespace mirelo
