/*
 * Prints a line as UTF-8 and flushes it, so it outlives a later crash; quoting leaves inner quotes
 * unescaped.
 */
#include "core/support/print.h"

#include <cstdio>

namespace mirelo {

void printToStdout(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace mirelo
