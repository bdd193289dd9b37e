// The start timecode field of the arrangement: digits typed shift in from the right, the text
// is always "HH:MM:SS:FF", and a committed value has its seconds and minutes carried over.
#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

namespace mirelo {

namespace timecode_input {

// The digits padded on the left with "0" to 8 and written as "HH:MM:SS:FF".
QString formatDigits(const QString& digits);
// The text after an edit: every character but 0-9 dropped, the last 8 digits kept, formatted.
QString formatEditUpdate(const QString& text);
// Seconds of 60 or more carried into minutes, then minutes into hours; frames are not carried.
// A text without exactly four ":"-separated parts comes back unchanged; a part that is no
// number counts as 0.
QString normalizeOverflow(const QString& text);

} // namespace timecode_input

// Shows the value it is given unless it is being typed in. Enter or leaving the field commits:
// a normalised text that differs from the value goes to the callback, and the field shows the
// value it is given again (the owner gives the new one when it took it).
class TcField : public QLineEdit {
    Q_OBJECT
public:
    TcField(QString value, std::function<void(const QString&)> onCommit, QWidget* parent = nullptr);

    const QString& value() const { return value_; }
    void setValue(const QString& value);
    QSize sizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void commit();

    QString value_;
    std::function<void(const QString&)> onCommit_;
};

} // namespace mirelo
