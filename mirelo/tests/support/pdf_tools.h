#pragma once

// Reading a PDF back with poppler's command-line tools.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace mirelo::pdf_tools {

struct Run {
    bool ok = false;
    QString out;
};

inline Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            QString::fromUtf8(process.readAllStandardOutput())};
}

inline bool available() {
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// pdfinfo's "Name: value" lines.
inline QMap<QString, QString> info(const QString& path) {
    QMap<QString, QString> fields;
    const Run r = run(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            fields.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return fields;
}

// The text of the pages [first, last] (0: to the end) in reading order.
inline QString text(const QString& path, int first = 1, int last = 0) {
    QStringList args = {QStringLiteral("-f"), QString::number(first)};
    if (last > 0)
        args << QStringLiteral("-l") << QString::number(last);
    args << path << QStringLiteral("-");
    return run(QStringLiteral("pdftotext"), args).out;
}

// Where each of `texts` occurs in `haystack`, each searched after the one before; -1 when
// one is missing or out of order.
inline qsizetype inOrder(const QString& haystack, const QStringList& texts, QString* missing) {
    qsizetype at = 0;
    for (const QString& t : texts) {
        const qsizetype found = haystack.indexOf(t, at);
        if (found < 0) {
            *missing = t;
            return -1;
        }
        at = found + t.size();
    }
    return at;
}

} // namespace mirelo::pdf_tools
