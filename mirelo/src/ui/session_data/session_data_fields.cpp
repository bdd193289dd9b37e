/*
 * Turns field text into padded strings and bounded numbers, and works out the page's source line
 * and step counts, all in free functions that keep no state. For a timecode, parse splits a stored
 * value into four parts, commit tidies one part and join rebuilds the value. Neither parse nor
 * join checks digits or ranges, so commit is what enforces them.
 */
#include "ui/session_data/session_data_fields.h"

#include <QStringList>

#include <algorithm>

namespace mirelo {

namespace timecode_fields {

Parts parse(const QString& value) {
    const QStringList split = value.split(u':');
    if (split.size() != 4)
        return {QStringLiteral("00"), QStringLiteral("00"), QStringLiteral("00"),
                QStringLiteral("00")};
    Parts parts;
    for (qsizetype i = 0; i < 4; ++i)
        parts[size_t(i)] = split[i].rightJustified(2, u'0');
    return parts;
}

QString commit(Field field, const QString& text) {
    bool read = false;
    // Digits too long for 64 bits fail to read and give "00", not the maximum. For minutes, "75"
    // gives "59", "-3" gives "00" and "7" gives "07".
    const qlonglong number = text.toLongLong(&read);
    const int maximum = maximums[size_t(field)];
    const qlonglong clamped = read ? std::clamp<qlonglong>(number, 0, maximum) : 0;
    return QString::number(clamped).rightJustified(2, u'0');
}

QString join(const Parts& parts) {
    QStringList padded;
    for (const QString& part : parts)
        padded << part.rightJustified(2, u'0');
    return padded.join(u':');
}

} // namespace timecode_fields

namespace handle_size {

std::optional<std::int64_t> fromText(const QString& text) {
    bool read = false;
    const qlonglong value = text.toLongLong(&read);
    if (!read || value < 0 || value > largest)
        return std::nullopt;
    return value;
}

} // namespace handle_size

void reportIfUnsaved(const Result<void>& saved, const PrintFn& print) {
    if (!saved)
        print(QStringLiteral("[SessionData] options not saved: ") + saved.error());
}

QString sessionDataSourceLine(bool fromAaf, const QString& projectName) {
    const QString lead = fromAaf ? QStringLiteral("From AAF") : QStringLiteral("From PTX");
    return projectName.isEmpty() ? lead : lead + QStringLiteral(" \u00B7 ") + projectName;
}

std::pair<int, int> sessionDataSteps(bool hasManifest) {
    return hasManifest ? std::pair(3, 4) : std::pair(2, 3);
}

} // namespace mirelo
