/*
 * Finds the catalogue sub-category that a track or clip name suggests by asking a plug-in running
 * in this process, and keeps the confident answers. The first call with a usable name reads the
 * knowledge base, opens the channel and hands the text over; each later batch is one encoded call
 * and one encoded reply. Typed readers throw ChannelError for a value of the wrong type, and the
 * service turns that into an empty map, so one malformed entry discards its whole batch. The
 * channel may be used only after ensureInit has returned true.
 */
#include "services/classify/name_recognition_service.h"

#include "core/model/subcategory_catalog.h"
#include "namewright/namewright.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <algorithm>
#include <set>

namespace mirelo::naming {

namespace {

// The noreturn mark lets optionalNumber end on this call without a return statement.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw ChannelError(std::string("\"") + key + "\" is not " + expected);
}

// The value under the key; null for an absent key and for an explicit null alike.
const channel::Value* field(const channel::Value& map, const char* key) {
    const channel::Value* value = map.find(key);
    return value && !value->isNull() ? value : nullptr;
}

std::optional<std::string> optionalText(const channel::Value& map, const char* key) {
    const auto* value = field(map, key);
    if (!value)
        return std::nullopt;
    if (!value->isText())
        wrongType(key, "a text");
    return value->asText();
}

std::optional<double> optionalNumber(const channel::Value& map, const char* key) {
    const auto* value = field(map, key);
    if (!value)
        return std::nullopt;
    if (value->isDouble())
        return value->asDouble();
    // The channel keeps integers and doubles apart, so a whole number such as 1 is accepted here
    // and read as 1.0.
    if (value->isInt())
        return double(value->asInt());
    wrongType(key, "a number");
}

std::optional<std::int64_t> optionalInteger(const channel::Value& map, const char* key) {
    const auto* value = field(map, key);
    if (!value)
        return std::nullopt;
    // Stricter than optionalNumber: a double is refused, not rounded.
    if (!value->isInt())
        wrongType(key, "an integer");
    return value->asInt();
}

std::optional<bool> optionalBool(const channel::Value& map, const char* key) {
    const auto* value = field(map, key);
    if (!value)
        return std::nullopt;
    if (!value->isBool())
        wrongType(key, "a bool");
    return value->asBool();
}

// An absent or null key gives an empty list, while a single item that is not a text rejects the
// whole list.
QStringList textList(const channel::Value& map, const char* key) {
    QStringList out;
    const auto* value = field(map, key);
    if (!value)
        return out;
    if (!value->isList())
        wrongType(key, "a list of texts");
    for (const auto& item : value->asList()) {
        if (!item.isText())
            wrongType(key, "a list of texts");
        out << QString::fromStdString(item.asText());
    }
    return out;
}

QString joined(const QStringList& items) {
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The success value of a reply; an error reply or a missing method is a failure.
channel::Value successValue(channel::Reply reply, const char* method) {
    // The reply is taken by value so that its payload can be moved out instead of copied.
    if (auto* success = std::get_if<channel::Success>(&reply))
        return std::move(success->value);
    if (const auto* error = std::get_if<channel::Error>(&reply))
        throw ChannelError(std::string(method) + " failed: " + error->code +
                           (error->message ? ": " + *error->message : std::string()));
    throw ChannelError(std::string(method) + " is not implemented by the plug-in");
}

// Passed to the plug-in as a plain function pointer; the context is the byte buffer local to
// invokeMethod. The bytes are copied, so decoding does not depend on how long the plug-in keeps
// its own buffer.
void collectReply(void* context, const std::uint8_t* bytes, std::size_t size) {
    static_cast<channel::Bytes*>(context)->assign(bytes, bytes + size);
}

} // namespace

NamewrightPlugin::NamewrightPlugin(const QString& libraryPath) {
    // Always an absolute path, so that dlopen never searches the system's folders.
    if (!QDir::isAbsolutePath(libraryPath) || !QFileInfo(libraryPath).isFile())
        throw ChannelError("no plug-in at " + libraryPath.toStdString());
    // RTLD_NOW resolves the library's symbols at load time, so a missing one fails here and not in
    // the middle of a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries
    // loaded afterwards.
    handle_ = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw ChannelError("cannot load " + libraryPath.toStdString() + ": " + ::dlerror());
    entry_ = reinterpret_cast<decltype(entry_)>(::dlsym(handle_, NAMEWRIGHT_ENTRY_POINT));
    // The one path that unloads the library: its entry point has not been called yet, and a
    // constructor that throws gets no destructor call.
    if (!entry_) {
        ::dlclose(handle_);
        handle_ = nullptr;
        throw ChannelError(libraryPath.toStdString() + " has no " + NAMEWRIGHT_ENTRY_POINT);
    }
}

NamewrightPlugin::~NamewrightPlugin() {
    // The plug-in may keep worker threads of its own; it stays loaded until the process ends.
}

channel::Reply NamewrightPlugin::invokeMethod(const channel::MethodCall& call) {
    const channel::Bytes bytes = channel::encodeCall(call);
    channel::Bytes replyBytes;
    // The reply must arrive through collectReply before the entry point returns, because the
    // buffer is a local that is decoded on the next line.
    entry_(bytes.data(), bytes.size(), collectReply, &replyBytes);
    auto reply = channel::decodeReply(replyBytes);
    if (const auto* error = std::get_if<channel::DecodeError>(&reply))
        throw ChannelError("the plug-in's reply does not decode: " + error->message);
    return std::get<channel::Reply>(std::move(reply));
}

QString namewrightLibraryPath(const QString& applicationDir, const QString& overridePath) {
    if (!overridePath.isEmpty() && QDir::isAbsolutePath(overridePath) &&
        QFileInfo(overridePath).isFile())
        return QDir::cleanPath(overridePath);
    // cleanPath folds the ".." by text alone: "/opt/app/bin" gives
    // "/opt/app/lib/mirelo/libnamewright.so". A relative or missing override ends up here without
    // an error.
    return QDir::cleanPath(applicationDir + QStringLiteral("/../lib/mirelo/libnamewright.so"));
}

QString knowledgeBaseAssetPath(const QString& applicationDir) {
    return QDir::cleanPath(applicationDir +
                           QStringLiteral("/../share/mirelo/assets/naming/audio_post_kb.json"));
}

InstrumentMatch InstrumentMatch::fromMap(const channel::Value& map) {
    if (!map.isMap())
        throw ChannelError("a match is not a map");
    InstrumentMatch m;
    m.category = optionalText(map, "category");
    m.instrument = optionalText(map, "instrument");
    m.keyword = optionalText(map, "keyword");
    m.matchedText = optionalText(map, "matchedText");
    // The number of integers is not checked; an absent range leaves the list empty.
    if (const auto* range = field(map, "range")) {
        if (!range->isList())
            wrongType("range", "a list of integers");
        for (const auto& item : range->asList()) {
            if (!item.isInt())
                wrongType("range", "a list of integers");
            m.range.push_back(item.asInt());
        }
    }
    m.confidence = optionalNumber(map, "confidence");
    return m;
}

// The first category counts as the best one: the reply's order is kept and nothing here sorts it.
std::optional<QString> RenameResult::topCategory() const {
    if (categories.isEmpty())
        return std::nullopt;
    return categories.front();
}

QString RenameResult::toString() const {
    // One arg call with all the texts replaces the markers in a single pass, so a name that itself
    // contains "%2" is not filled in by a later argument.
    return QStringLiteral("RenameResult(input: %1, categories: %2, instruments: %3, name: %4, "
                          "confidence: %5, uncertain: %6)")
        .arg(input, joined(categories), joined(instruments), name.value_or(QStringLiteral("null")),
             QString::number(confidence, 'f', 2),
             isUncertain ? QStringLiteral("true") : QStringLiteral("false"));
}

RenameResult RenameResult::fromMap(const channel::Value& map) {
    if (!map.isMap())
        throw ChannelError("a result is not a map");
    // Read for their shape only: a wrong type means the reply is not what we understand.
    (void)optionalInteger(map, "level");
    (void)textList(map, "keywords");
    (void)optionalText(map, "cleanedName");
    if (const auto* scores = field(map, "categoryScores")) {
        if (!scores->isMap())
            wrongType("categoryScores", "a map");
        for (const auto& entry : scores->asMap())
            if (!entry.key.isText() || !(entry.value.isDouble() || entry.value.isInt()))
                wrongType("categoryScores", "a map of texts to numbers");
    }
    if (const auto* matches = field(map, "matches")) {
        if (!matches->isList())
            wrongType("matches", "a list");
        for (const auto& match : matches->asList())
            (void)InstrumentMatch::fromMap(match);
    }

    RenameResult r;
    r.input = QString::fromStdString(optionalText(map, "input").value_or(std::string()));
    r.categories = textList(map, "categories");
    r.instruments = textList(map, "instruments");
    if (auto name = optionalText(map, "name"))
        r.name = QString::fromStdString(*name);
    // A reply without a confidence reads as 0.0 and so falls below the limit in classifyAll,
    // whereas a missing isUncertain counts as certain.
    r.confidence = optionalNumber(map, "confidence").value_or(0.0);
    r.isUncertain = optionalBool(map, "isUncertain").value_or(false);
    return r;
}

void TarvoRename::loadKnowledgeBaseJson(MethodChannel& channel, const QString& json) {
    // The returned value is dropped; the call to successValue matters because it throws on an
    // error reply.
    successValue(
        channel.invokeMethod(channel::MethodCall{
            "loadKnowledgeBaseJson", channel::Value(channel::Map{{"json", json.toStdString()}})}),
        "loadKnowledgeBaseJson");
}

std::int64_t TarvoRename::knowledgeBaseVersion(MethodChannel& channel) {
    const channel::Value value =
        successValue(channel.invokeMethod(channel::MethodCall{"knowledgeBaseVersion", {}}),
                     "knowledgeBaseVersion");
    // A null answer is reported as version 0 and does not make the initialisation fail.
    if (value.isNull())
        return 0;
    if (!value.isInt())
        throw ChannelError("knowledgeBaseVersion did not answer an integer");
    return value.asInt();
}

std::vector<RenameResult> TarvoRename::classifyBatch(MethodChannel& channel,
                                                     const QStringList& names) {
    // Answers are matched to names by position alone, so the list must keep the order of the
    // names.
    channel::List list;
    list.reserve(std::size_t(names.size()));
    for (const QString& name : names)
        list.emplace_back(name.toStdString());
    const channel::Value value = successValue(
        channel.invokeMethod(channel::MethodCall{
            "classifyBatch",
            channel::Value(channel::Map{{"filenames", std::move(list)}, {"level", 0}})}),
        "classifyBatch");
    std::vector<RenameResult> results;
    if (value.isNull())
        return results;
    if (!value.isList())
        throw ChannelError("classifyBatch did not answer a list");
    for (const auto& item : value.asList())
        results.push_back(RenameResult::fromMap(item));
    return results;
}

NameRecognitionConfig defaultNameRecognitionConfig() {
    NameRecognitionConfig config;
    const QString dir = QCoreApplication::applicationDirPath();
    // The folder is captured by value because the function runs later, and the override variable
    // is read when the channel is opened, not when the settings are built.
    config.openChannel = [dir]() -> std::unique_ptr<MethodChannel> {
        return std::make_unique<NamewrightPlugin>(
            namewrightLibraryPath(dir, qEnvironmentVariable(namewrightOverrideVariable)));
    };
    config.loadKnowledgeBase = [dir] {
        const QString path = knowledgeBaseAssetPath(dir);
        QFile file(path);
        if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
            throw ChannelError("cannot read the knowledge base " + path.toStdString());
        const QByteArray bytes = file.readAll();
        // readAll does not report a failure through its result, so without this check a partly
        // read text could go to the plug-in.
        if (file.error() != QFileDevice::NoError)
            throw ChannelError("cannot read the knowledge base " + path.toStdString());
        return QString::fromUtf8(bytes);
    };
    return config;
}

NameRecognitionService::NameRecognitionService(NameRecognitionConfig config)
    : config_(std::move(config)) {}

bool NameRecognitionService::ensureInit() {
    // This tests whether an outcome is stored, not whether it was good: a stored false skips init
    // as well, and the line below returns it.
    if (!initialised_)
        initialised_ = init();
    return *initialised_;
}

bool NameRecognitionService::init() {
    ++initAttempts_;
    try {
        if (!config_.openChannel || !config_.loadKnowledgeBase)
            throw ChannelError("no plug-in configured");
        // Read before the channel is opened, so an unreadable knowledge base fails without loading
        // the library.
        const QString json = config_.loadKnowledgeBase();
        channel_ = config_.openChannel();
        TarvoRename::loadKnowledgeBaseJson(*channel_, json);
        // The number is only printed, but the call also has to succeed: an exception here makes
        // the whole initialisation fail.
        const auto version = TarvoRename::knowledgeBaseVersion(*channel_);
        config_.print(
            QStringLiteral("[NameRecognition] audio-post KB loaded (version %1)").arg(version));
        return true;
    } catch (const std::exception& e) {
        // The channel may already be open when a later step throws.
        channel_.reset();
        config_.print(QStringLiteral("[NameRecognition] unavailable, using legacy keywords: %1")
                          .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

QCoro::Task<std::map<QString, NameResult>> NameRecognitionService::classifyAll(QStringList names) {
    std::map<QString, NameResult> out;
    QStringList asked;
    std::set<QString> seen;
    // Trimming serves the blank test only; names are sent and keyed as given. "Kick", "", "Kick",
    // "Kick " sends two names, "Kick" and "Kick ".
    for (const QString& name : names)
        if (!name.trimmed().isEmpty() && seen.insert(name).second)
            asked << name;
    // With nothing to ask, the plug-in is not even loaded.
    if (asked.isEmpty() || !ensureInit())
        co_return out;

    try {
        const auto results = TarvoRename::classifyBatch(*channel_, asked);
        // The reply may be shorter or longer than the question. With three names and two results,
        // the third name stays unanswered; surplus results are ignored.
        const std::size_t n = std::min(results.size(), std::size_t(asked.size()));
        for (std::size_t i = 0; i < n; ++i) {
            const RenameResult& r = results[i];
            const auto top = r.topCategory();
            // Written as a negated comparison so that NaN is refused too. Exactly 0.5 passes, 0.49
            // does not.
            if (r.isUncertain || !(r.confidence >= 0.5) || !top)
                continue;
            const QString id = top->toLower();
            // An id the catalogue does not know is skipped, which leaves that name out of the map.
            if (const SubCategory* entry = subcategoryById(id))
                out[asked[qsizetype(i)]] = NameResult{entry->macro, r.confidence, id};
        }
        config_.print(QStringLiteral("[NameRecognition] %1/%2 names recognized by the engine")
                          .arg(out.size())
                          .arg(asked.size()));
    } catch (const std::exception& e) {
        // A failed classifyBatch throws before anything is stored; clearing covers an exception
        // from the later steps, so the caller gets the full result or none. The stored
        // initialisation outcome is untouched, so the next call asks the plug-in again.
        out.clear();
        config_.print(
            QStringLiteral("[NameRecognition] classifyBatch failed, using legacy keywords: %1")
                .arg(QString::fromUtf8(e.what())));
    }
    co_return out;
}

} // namespace mirelo::naming
