// The rules behind the options column's own fields, kept apart from the widgets: the four-field
// timecode input, the handle-size editor, the page's source line and its place in the flow.
#pragma once

#include "core/support/print.h"
#include "core/support/result.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace mirelo {

namespace timecode_fields {

enum class Field { hours, minutes, seconds, frames };
inline constexpr std::array<Field, 4> allFields{Field::hours, Field::minutes, Field::seconds,
                                                Field::frames};
// Frames stop at 29 whatever the session's rate: the field only keeps the text in range.
inline constexpr std::array<int, 4> maximums{23, 59, 59, 29};

using Parts = std::array<QString, 4>;

// The four parts of a stored target: each ":"-separated part left-padded with "0" to two
// characters (longer parts stay whole); anything but exactly four parts reads as 00:00:00:00.
Parts parse(const QString& value);
// A field's committed text: the text as a whole number (0 when it is none), clamped to the
// field's range, written with at least two digits.
QString commit(Field field, const QString& text);
// The value handed on: the four texts left-padded to two characters, joined with ":".
QString join(const Parts& parts);

} // namespace timecode_fields

namespace handle_size {

inline constexpr std::int64_t largest = 10'000'000;

// The handle size the text stands for, or none: empty text, something that is not a whole
// number, or a number outside 0 to 10,000,000.
std::optional<std::int64_t> fromText(const QString& text);

} // namespace handle_size

// A change the options file could not keep is still in effect for this run; the line says so.
void reportIfUnsaved(const Result<void>& saved, const PrintFn& print);

// "From AAF · Reel 1", "From PTX", … : where the page's material comes from.
QString sessionDataSourceLine(bool fromAaf, const QString& projectName);

// The step indicator of the page: step 2 of 3, or 3 of 4 with a multi-AAF manifest.
std::pair<int, int> sessionDataSteps(bool hasManifest);

} // namespace mirelo
