/*
 * Classifies an audio clip by running the AmbroLight program on it and reading the text it prints.
 * `classify` looks in the cache, then `run` starts the process, collects both channels under a
 * time and a size limit and hands the text to resultFromAmbroOutput, which combines the parsed
 * fields into one result. Failures travel as text: the parser throws, `run` turns the exception
 * into an error, and `classify` wraps that with the clip's path. Only successes are cached, so a
 * failed clip is run again at the next call.
 */
#include "services/classify/clip_classification.h"

#include "core/model/subcategory_catalog.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <array>
#include <sys/stat.h>

namespace mirelo {

namespace {

// The classifier model's labels and the catalogue entries they stand for.
constexpr std::array<ModelLabel, 18> labelTable{{
    {"sync_dialogue", "dx-sync-dialogue"},
    {"studio_speech", "dx-studio-speech"},
    {"crowd_walla", "dx-crowd-walla"},
    {"non_verbal_vocal", "dx-non-verbal"},
    {"singing", "dx-singing"},
    {"instrumental_music", "mx-instrumental"},
    {"music_with_vocals", "mx-music-vocals"},
    {"electronic_music", "mx-electronic"},
    {"music_stems", "mx-stems"},
    {"ambience", "fx-ambience"},
    {"hard_effects", "fx-hard-effects"},
    {"foley", "fx-foley"},
    {"designed_sfx", "fx-designed"},
    {"whooshes", "fx-whooshes"},
    {"impacts", "fx-impacts"},
    {"risers", "fx-risers"},
    {"drones_textures", "fx-drones"},
    {"ui_tones", "fx-ui-beeps"},
}};

std::optional<QString> firstGroup(const QRegularExpression& pattern, const QString& text) {
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// A decimal number of the output block; "1.2.3", "." and the like are no number.
std::optional<double> readNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Throws on malformed input instead of keeping replacement characters. The bytes must be the whole
// channel, since a character of several bytes may be split between two reads.
QString decodeUtf8(const QByteArray& bytes, const char* channelName) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::runtime_error(std::string("AmbroLight wrote malformed UTF-8 on ") + channelName);
    return text;
}

// The file's identity for the cache: size and modification time in nanoseconds.
QString fileStamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1@%2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec));
}

QString position(const std::optional<std::int64_t>& sample) {
    return sample ? QString::number(*sample) : QStringLiteral("null");
}

QString wrapError(const QString& path, const QString& error) {
    // Both texts go in by one `arg` call, so a "%2" inside the path is not taken for a
    // placeholder.
    return QStringLiteral("\nCritical error in clipClassification:\nClip: \"%1\"\nError: %2\n")
        .arg(path, error);
}

} // namespace

// An override counts only when it is absolute and names an existing file; otherwise it is passed
// over without a message. From "/opt/app/bin" the default becomes
// "/opt/app/lib/mirelo/AmbroLight".
QString ambroLightProgramPath(const QString& applicationDir, const QString& overridePath) {
    if (!overridePath.isEmpty() && QDir::isAbsolutePath(overridePath) &&
        QFileInfo(overridePath).isFile())
        return QDir::cleanPath(overridePath);
    return QDir::cleanPath(applicationDir + QStringLiteral("/../lib/mirelo/AmbroLight"));
}

std::span<const ModelLabel> modelLabels() {
    // The span views a constant of static storage, so callers may keep it.
    return labelTable;
}

// Matches without regard to case and outer blanks: " Foley" finds "foley" and gives fx-foley with
// the category the catalogue has for it. A label outside the table, or one whose entry the
// catalogue lacks, goes to categoryFromString as it was received and has no sub-category.
std::pair<Category, std::optional<QString>> classifyModelLabel(const QString& label) {
    const QString key = label.trimmed().toLower();
    if (key == QLatin1String("silence"))
        return {Category::others, std::nullopt};
    for (const auto& entry : labelTable) {
        if (key == QLatin1String(entry.label)) {
            const QString id = QLatin1String(entry.subId);
            if (const SubCategory* sub = subcategoryById(id))
                return {sub->macro, id};
        }
    }
    return {categoryFromString(label), std::nullopt};
}

std::optional<Category> stemCategory(const QString& word) {
    if (word == QLatin1String("dialogue"))
        return Category::speech;
    if (word == QLatin1String("music"))
        return Category::music;
    if (word == QLatin1String("effects"))
        return Category::sfx;
    if (word == QLatin1String("silence"))
        return Category::others;
    return std::nullopt;
}

std::optional<QString> parseAmbroLabel(const QString& output) {
    static const QRegularExpression keyed(QStringLiteral(R"(MAIN_INSTRUMENT\s*,\s*Value:\s*(.+))"));
    static const QRegularExpression quotes(QStringLiteral(R"(^"|"$)"));
    static const QRegularExpression json(QStringLiteral(R"re("Value":\s*"([^"]+)")re"));
    // The keyed line wins over the JSON form. Trimming comes before the quotes are removed,
    // because the pattern strips them only at the very ends: a value of "foley" in quotes with a
    // blank after it gives foley.
    if (auto value = firstGroup(keyed, output))
        return value->trimmed().remove(quotes);
    if (auto value = firstGroup(json, output))
        return value->trimmed();
    return std::nullopt;
}

std::optional<QString> parseAmbroStem(const QString& output) {
    // A STEM_MASSES line does not match, as only blanks may stand between STEM and the comma.
    static const QRegularExpression pattern(QStringLiteral(R"(STEM\s*,\s*Value:\s*([a-z]+))"));
    return firstGroup(pattern, output);
}

std::optional<double> parseAmbroConfidence(const QString& output) {
    // LABEL_CONFIDENCE is the label's own score, not the verdict's.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<!LABEL_)CONFIDENCE\s*,\s*Value:\s*([0-9.]+))"));
    const auto value = firstGroup(pattern, output);
    return value ? readNumber(*value) : std::nullopt;
}

std::optional<std::map<Category, double>> parseAmbroStemMasses(const QString& output) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(STEM_MASSES\s*,\s*Value:\s*([^\n}]+))"));
    const auto value = firstGroup(pattern, output);
    if (!value)
        return std::nullopt;
    std::map<Category, double> masses;
    // From "dialogue=0.7;music=0.2;noise=0.1" come speech 0.7 and music 0.2; the unknown word is
    // dropped and the rest is not scaled up to 1. A repeated stem keeps its last mass.
    for (const QString& piece : value->split(QLatin1Char(';'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() != 2)
            continue;
        const auto mass = readNumber(parts[1].trimmed());
        const auto category = stemCategory(parts[0].trimmed());
        if (mass && category)
            masses[*category] = *mass;
    }
    if (masses.empty())
        return std::nullopt;
    return masses;
}

ClassifierResult resultFromAmbroOutput(const QString& output) {
    const auto label = parseAmbroLabel(output);
    // The label is the one field that must be there; stem, confidence and masses may be absent.
    if (!label)
        throw std::runtime_error(
            QStringLiteral("No MAIN_INSTRUMENT label in AmbroLight output: \"%1\"")
                .arg(output)
                .toStdString());
    const auto [labelCategory, labelSub] = classifyModelLabel(*label);
    ClassifierResult result;
    const auto stem = parseAmbroStem(output);
    const auto fromStem = stem ? stemCategory(*stem) : std::nullopt;
    // The stem outranks the label: with label foley and stem music the category is music, and
    // fx-foley is kept only if the catalogue files it under music.
    result.category = fromStem.value_or(labelCategory);
    // A sub-category of another category than the stem's would contradict the verdict.
    if (labelSub) {
        const SubCategory* entry = subcategoryById(*labelSub);
        if (entry && entry->macro == result.category)
            result.subId = labelSub;
    }
    result.confidence = parseAmbroConfidence(output);
    result.stemMasses = parseAmbroStemMasses(output);
    return result;
}

// Needs the QCoreApplication to exist; an unset override variable reads as empty and leaves the
// installed path.
ClipClassifierConfig defaultClipClassifierConfig() {
    ClipClassifierConfig config;
    config.programPath = ambroLightProgramPath(QCoreApplication::applicationDirPath(),
                                               qEnvironmentVariable(ambroLightOverrideVariable));
    return config;
}

ClipClassifier::ClipClassifier(ClipClassifierConfig config) : config_(std::move(config)) {}

QCoro::Task<ClipClassification> ClipClassifier::classify(QString path,
                                                         std::optional<std::int64_t> start,
                                                         std::optional<std::int64_t> end) {
    QString key = path;
    // Bounds 0 and 48000 add ":0-48000", a start of 0 alone ":0-null", so each range of a file has
    // its own entry.
    if (start || end)
        key += QStringLiteral(":%1-%2").arg(position(start), position(end));
    // Taken before the run: a file that changes while it is classified is not trusted
    // with the new stamp.
    key += QLatin1Char('|') + fileStamp(path);
    if (const auto hit = cache_.find(key); hit != cache_.end())
        co_return hit->second;

    auto outcome = co_await run(path, start, end);
    if (!outcome)
        co_return wrapError(path, outcome.error());
    // Copied into the cache before the outcome is moved from on the next line.
    cache_[key] = outcome.value();
    co_return std::move(outcome).value();
}

QCoro::Task<common::BasicResult<ClassifierResult, QString>>
ClipClassifier::run(QString path, std::optional<std::int64_t> start,
                    std::optional<std::int64_t> end) {
    QStringList arguments{path};
    if (start)
        arguments << QStringLiteral("--start") << QString::number(*start);
    if (end)
        arguments << QStringLiteral("--end") << QString::number(*end);
    if (start || end)
        arguments << QStringLiteral("--samples");

    QProcess process;
    process.setProgram(config_.programPath);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // With the null device as its input the program cannot sit waiting for someone to type.
    process.setStandardInputFile(QProcess::nullDevice());

    QByteArray out;
    QByteArray err;
    bool oversized = false;
    auto collect = [&] {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        // The limit holds for both channels together, and output of exactly the limit passes. The
        // flag makes this kill happen once and later names the cause.
        if (!oversized && out.size() + err.size() > config_.maxOutputBytes) {
            oversized = true;
            process.kill();
        }
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, collect);
    QObject::connect(&process, &QProcess::readyReadStandardError, collect);

    // The time limit: a run still going is killed (SIGKILL), which ends the wait below.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] {
        if (process.state() != QProcess::NotRunning) {
            timedOut = true;
            process.kill();
        }
    });

    // Counts attempts, including those that fail to start; a cache hit does not get here.
    ++processStarts_;
    process.start();
    limit.start(config_.timeout);
    // Whether the program started is known as soon as it has been executed, so this wait is
    // short. Then the public finished signal ends the wait (the state and started signals are
    // private ones, whose empty tag argument Qt passes as a null reference).
    if (process.waitForStarted(-1)) {
        // The state is tested before each wait, so that a program that has already ended is not
        // waited for.
        while (process.state() != QProcess::NotRunning)
            co_await qCoro(&process, &QProcess::finished);
    }
    limit.stop();
    if (process.error() == QProcess::FailedToStart) {
        ++startFailures_;
        co_return QStringLiteral("cannot start AmbroLight (%1): %2")
            .arg(config_.programPath, process.errorString());
    }
    // Takes what arrived after the last ready signal; this can still trip the size limit.
    collect();
    // The locals captured by the handlers are destroyed before `process`, which was declared ahead
    // of them, so its destructor must not reach the handlers.
    QObject::disconnect(&process, nullptr, nullptr, nullptr);

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.timeout).count();
    // The flags come before the exit code: a killed run would otherwise be reported as code -1,
    // hiding the reason.
    if (timedOut) {
        config_.print(QStringLiteral("TIMEOUT: AmbroLight killed after %1s on clip: %2")
                          .arg(seconds)
                          .arg(path));
        co_return QStringLiteral("AmbroLight timed out (%1 s)").arg(seconds);
    }
    if (oversized)
        co_return QStringLiteral("AmbroLight wrote more than %1 bytes").arg(config_.maxOutputBytes);
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    try {
        const QString stdoutText = decodeUtf8(out, "standard output");
        // Decoded only for the check; malformed bytes here fail the run even when the exit code is
        // 0.
        decodeUtf8(err, "standard error");
        if (exitCode != 0)
            co_return QStringLiteral("AmbroLight exited with code %1.").arg(exitCode);
        co_return resultFromAmbroOutput(stdoutText);
    } catch (const std::exception& e) {
        co_return QString::fromUtf8(e.what());
    }
}

} // namespace mirelo
