/*
 * Keeps one timecode string in step with four two-character line edits. Typing reaches edited(),
 * which waits for two characters, passes them to commit() and moves the focus on; Enter goes
 * straight to commit(). User input changes value_ and reaches the callback in commit(), while
 * setValue() takes a value from outside without calling back. Splitting, the rule for a committed
 * field and joining are left to timecode_fields.
 */
#include "ui/session_data/timecode_input.h"

#include "ui/common/look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace mirelo {

TimecodeInput::TimecodeInput(QString value, std::function<void(const QString&)> onChanged,
                             QWidget* parent)
    : QWidget(parent), value_(std::move(value)), onChanged_(std::move(onChanged)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(0);
    const timecode_fields::Parts parts = timecode_fields::parse(value_);
    for (const timecode_fields::Field which : timecode_fields::allFields) {
        if (which != timecode_fields::Field::hours) {
            auto* colon = new QLabel(QStringLiteral(":"), this);
            colon->setFont(look::tabularFont(13));
            look::setTextColour(*colon, look::secondaryText());
            row->addWidget(colon);
        }
        auto* field = new QLineEdit(parts[size_t(which)], this);
        field->setMaxLength(2);
        field->setAlignment(Qt::AlignCenter);
        field->setFont(look::tabularFont(13));
        field->setFixedWidth(28);
        field->setFrame(false);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: #F2F2F3;"
                                            " selection-background-color: rgba(255, 68, 2, 110);"
                                            " }"));
        field->installEventFilter(this);
        // textEdited fires for the user's typing but not for setText(), so the rewrites in
        // commit() and setValue() do not come back as new input.
        connect(field, &QLineEdit::textEdited, this,
                [this, which](const QString& text) { edited(which, text); });
        connect(field, &QLineEdit::returnPressed, this,
                [this, which, field] { commit(which, field->text()); });
        row->addWidget(field);
        fields_[size_t(which)] = field;
    }
}

void TimecodeInput::setValue(const QString& value) {
    // An owner that hands back the value commit() just reported ends here, so the fields and the
    // cursor stay untouched.
    if (value == value_)
        return;
    value_ = value;
    const timecode_fields::Parts parts = timecode_fields::parse(value);
    for (const timecode_fields::Field which : timecode_fields::allFields) {
        QLineEdit* field = fields_[size_t(which)];
        if (field->text() != parts[size_t(which)])
            field->setText(parts[size_t(which)]);
    }
}

void TimecodeInput::edited(timecode_fields::Field which, const QString& text) {
    // One character is an unfinished entry: "1" waits, "12" commits.
    if (text.size() != 2)
        return;
    commit(which, text);
    // Frames is the last field; returning here also keeps the index below within the four fields.
    if (which == timecode_fields::Field::frames)
        return;
    QLineEdit* next = fields_[size_t(which) + 1];
    next->setFocus(Qt::TabFocusReason);
    next->selectAll();
}

void TimecodeInput::commit(timecode_fields::Field which, const QString& text) {
    QLineEdit* field = fields_[size_t(which)];
    // The committed text must be in its field first, since the value is rebuilt below from the
    // text of all four.
    field->setText(timecode_fields::commit(which, text));
    field->setCursorPosition(int(field->text().size()));
    timecode_fields::Parts parts;
    for (const timecode_fields::Field each : timecode_fields::allFields)
        parts[size_t(each)] = fields_[size_t(each)]->text();
    // Stored before the callback, so a setValue() with the same text from inside it returns at
    // once.
    value_ = timecode_fields::join(parts);
    if (onChanged_)
        onChanged_(value_);
}

bool TimecodeInput::eventFilter(QObject* watched, QEvent* event) {
    // A tap in a field selects its whole text; the line edit's own press would clear the
    // selection, so it is made after it.
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto* field = qobject_cast<QLineEdit*>(watched))
            QTimer::singleShot(0, field, [field] { field->selectAll(); });
    return QWidget::eventFilter(watched, event);
}

void TimecodeInput::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(look::white(0.12), 1));
    painter.setBrush(look::white(0.06));
    // Half a pixel in, the one-pixel outline falls on whole pixels.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

} // namespace mirelo
