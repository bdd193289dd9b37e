// Development program: classifies an extracted session description the way the application's
// import does, with the AmbroLight and the namewright plug-in of the application's layout
// (<folder of this program>/../lib/mirelo). The category settings and the track rename option
// come from an importSettings.json when one is given, else from the built-in settings. The
// classification's log goes to standard output; the classified description is written to
// OUT.json through a temporary file, so a failed run leaves no partial output.
//
//   mirelo-classify IN.json OUT.json [SETTINGS.json]
//
// Exit status 0 on success, 1 when the input, the settings or the classification fail, 2 for a
// usage error.

#include "core/model/import_settings.h"
#include "core/model/import_settings_json.h"
#include "core/support/json_fields.h"
#include "io/file_io.h"
#include "services/classify/process_audio_json.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace mirelo;

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// The whole file, or the reason it could not be read.
std::optional<QByteArray> readFile(const QString& path, QString* error) {
    // Only a regular file: a folder has nothing to read and a FIFO would wait for a writer.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("cannot read %1: not a regular file").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

std::optional<ImportSettings> readSettings(const QString& path, QString* error) {
    const auto bytes = readFile(path, error);
    if (!bytes)
        return std::nullopt;
    const auto json = parseJson(*bytes);
    if (!json || !json->is_object()) {
        *error = QStringLiteral("%1 is not an import settings file (a JSON map)").arg(path);
        return std::nullopt;
    }
    JsonNotes notes;
    ImportSettings settings = importSettingsFromFileJson(*json, notes);
    if (!notes.clean())
        std::cerr << "Warning: " << path.toStdString() << ": " << notes.summary().toStdString()
                  << '\n';
    return settings;
}

int fail(const QString& message) {
    std::cerr << "Error: " << message.toStdString() << '\n';
    return exitFailed;
}

// In an optional: waiting needs a value it can make before the result is there.
QCoro::Task<std::optional<ClassifiedDescription>> classify(QString text,
                                                           const ImportSettings& settings) {
    auto progress = [](int done, int total, const QString&) {
        printToStdout(QStringLiteral("Analyzing %1/%2").arg(done).arg(total));
    };
    // The engine and classifier of the application's layout, as the application's context
    // makes them.
    naming::NameRecognitionService names(naming::defaultNameRecognitionConfig());
    ClipClassifier classifier(defaultClipClassifierConfig());
    ClassificationServices services;
    services.names = &names;
    services.classifier = &classifier;
    services.processorCount = QThread::idealThreadCount();
    co_return co_await processAudioJson(std::move(text), settings.categorySettings, progress,
                                        settings.trackRenameOption == TrackRenameOption::renameAll,
                                        std::move(services));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    CLI::App cli{"Classifies the clips and tracks of an extracted session description."};
    std::string input;
    std::string output;
    std::string settingsPath;
    cli.add_option("IN", input, "the session description the AAF service extracted")->required();
    cli.add_option("OUT", output, "where the classified description goes")->required();
    cli.add_option("SETTINGS", settingsPath, "an importSettings.json (built-in settings without)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = cli.exit(e);
        return status == 0 ? 0 : exitUsage;
    }

    QString error;
    ImportSettings settings;
    if (!settingsPath.empty()) {
        const auto read = readSettings(QString::fromStdString(settingsPath), &error);
        if (!read)
            return fail(error);
        settings = *read;
    }
    const auto text = readFile(QString::fromStdString(input), &error);
    if (!text)
        return fail(error);

    const ClassifiedDescription result =
        *QCoro::waitFor(classify(QString::fromUtf8(*text), settings));
    if (!result)
        return fail(result.error().message);

    if (auto written = writeFileAtomically(QString::fromStdString(output), result.value().toUtf8());
        !written)
        return fail(written.error());
    return 0;
}
