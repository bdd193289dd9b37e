#pragma once

#include <QString>

#include <functional>

namespace mirelo {

// Where diagnostic lines go. The application hands every component the same sink so
// that each printed line also reaches the log file; tests hand in a recorder.
using PrintFn = std::function<void(const QString&)>;

// Writes the line to standard output.
void printToStdout(const QString& line);

// The text in double quotes, as diagnostic lines name tracks, clips and files.
QString quoted(const QString& text);

} // namespace mirelo
