/*
 * Computes new names for a batch of tracks and, as a separate step, makes a list of names unique.
 * The first step works on each name alone and may produce duplicates; the second resolves them
 * against the taken names and the earlier results. Both return one name per input in the same
 * order, so callers can match them by position.
 */
#include "core/operations/batch_rename.h"

namespace mirelo {

namespace {

// A minimum width: 7 gives 00007, while 123456 keeps its six digits.
constexpr int counterDigits = 5;

// The cast to quint64 comes before the negation because negating the smallest int64 value as a
// signed number would overflow.
QString numberText(std::int64_t number, BatchFormatKind kind) {
    if (kind == BatchFormatKind::nameAndIndex)
        return QString::number(number);
    // The digits are padded, the sign stays in front: -3 gives -00003.
    const QString digits = QStringLiteral("%1").arg(number < 0 ? -static_cast<quint64>(number)
                                                               : static_cast<quint64>(number),
                                                    counterDigits, 10, QLatin1Char('0'));
    return number < 0 ? u'-' + digits : digits;
}

// With the name "Dx", the number 3 and the number after the name, nameAndIndex gives "Dx 3" and
// nameAndCounter gives "Dx00003". A custom name of spaces alone counts as empty.
QString formatted(const QString& name, std::int64_t number, const BatchRenameSpec& options) {
    const QString custom = options.customName.trimmed();
    const QString base = custom.isEmpty() ? name : custom;
    const QString numberPart = numberText(number, options.formatKind);
    const QString separator =
        options.formatKind == BatchFormatKind::nameAndIndex ? QStringLiteral(" ") : QString();
    const QString joined = options.numberPosition == BatchTextPosition::afterName
                               ? base + separator + numberPart
                               : numberPart + separator + base;
    const QString trimmed = joined.trimmed();
    return trimmed.isEmpty() ? name : trimmed;
}

} // namespace

QStringList computeBatchRenames(const QStringList& names, const BatchRenameSpec& options) {
    QStringList result;
    result.reserve(names.size());
    switch (options.mode) {
    case BatchRenameMode::replaceText:
        // QString::replace with an empty search text would insert the replacement around every
        // character.
        if (options.find.isEmpty())
            return names;
        for (const QString& name : names) {
            // Trimming applies even when nothing matched, so " Dx" becomes "Dx".
            const QString replaced = QString(name).replace(options.find, options.replace).trimmed();
            result.append(replaced.isEmpty() ? name : replaced);
        }
        return result;
    case BatchRenameMode::addText:
        if (options.text.isEmpty())
            return names;
        for (const QString& name : names)
            result.append(options.position == BatchTextPosition::afterName ? name + options.text
                                                                        : options.text + name);
        return result;
    case BatchRenameMode::format:
        for (qsizetype k = 0; k < names.size(); ++k)
            result.append(formatted(names[k], options.startNumber + k, options));
        return result;
    }
    return names;
}

QStringList uniquifyBatchNames(const QStringList& names, const QSet<QString>& taken) {
    QSet<QString> used;
    for (const QString& name : taken)
        used.insert(name.toLower());
    QStringList result;
    result.reserve(names.size());
    for (const QString& name : names) {
        QString candidate = name;
        // The suffix is added to the original name each time, so suffixes do not pile up. With "FX
        // 2" taken, "FX" and "fx" become "FX" and "fx 3".
        for (std::int64_t n = 2; used.contains(candidate.toLower()); ++n)
            candidate = name + u' ' + QString::number(n);
        used.insert(candidate.toLower());
        result.append(candidate);
    }
    return result;
}

} // namespace mirelo
