#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace mirelo {

enum class BatchRenameMode { replaceText, addText, format };
enum class BatchTextPosition { afterName, beforeName };
enum class BatchFormatKind { nameAndIndex, nameAndCounter };

// One rename request of the batch rename dialog; each mode reads its own fields.
struct BatchRenameSpec {
    BatchRenameMode mode = BatchRenameMode::replaceText;
    QString find;    // replace mode: exact, case-sensitive
    QString replace; // replace mode
    QString text;    // add mode: added as it is, never trimmed
    BatchTextPosition position = BatchTextPosition::afterName;  // add mode
    BatchFormatKind formatKind = BatchFormatKind::nameAndIndex; // format mode
    QString customName;           // format mode: empty keeps each track's own name as the base
    std::int64_t startNumber = 1; // format mode
    BatchTextPosition numberPosition = BatchTextPosition::afterName; // format mode
};

// One new name per given name, in the same order. A rename that would leave a name empty
// keeps the name.
QStringList computeBatchRenames(const QStringList& names, const BatchRenameSpec& options);

// The names made unique against the taken names and among themselves, ignoring letter
// case, by appending " 2", " 3" ... to a name until it is free.
QStringList uniquifyBatchNames(const QStringList& names, const QSet<QString>& taken);

} // namespace mirelo
