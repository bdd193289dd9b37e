// The "Map start timecode to" input: hours, minutes, seconds and frames in four two-character
// fields inside one rounded box. Two characters typed commit the field and move on to the next;
// Enter commits; leaving a field commits nothing.
#pragma once

#include "ui/session_data/session_data_fields.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QLineEdit;

namespace mirelo {

class TimecodeInput : public QWidget {
    Q_OBJECT
public:
    TimecodeInput(QString value, std::function<void(const QString&)> onChanged,
                  QWidget* parent = nullptr);

    // A new stored value: fields whose text differs take their new part, the others (one being
    // typed in) are left alone.
    void setValue(const QString& value);
    QLineEdit* field(timecode_fields::Field which) const { return fields_[size_t(which)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited(timecode_fields::Field which, const QString& text);
    void commit(timecode_fields::Field which, const QString& text);

    QString value_;
    std::function<void(const QString&)> onChanged_;
    std::array<QLineEdit*, 4> fields_{};
};

} // namespace mirelo
