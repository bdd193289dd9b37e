#pragma once

#include "channel/codec.hpp"
#include "core/model/categories.h"
#include "core/support/print.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace mirelo::naming {

// A reply of the plug-in that is not what its channel promises (wrong types, wrong shape).
class ChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's side of the channel "namewright": one method call in, its reply out.
// Calls run to completion before they return.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    // The reply; throws ChannelError when the plug-in cannot be reached or its reply does
    // not decode.
    virtual channel::Reply invokeMethod(const channel::MethodCall& call) = 0;
};

// The plug-in loaded in process with dlopen and called through its one C entry point with
// the standard method codec's bytes.
class NamewrightPlugin : public MethodChannel {
public:
    // Throws ChannelError when the library cannot be loaded or lacks the entry point.
    explicit NamewrightPlugin(const QString& libraryPath);
    ~NamewrightPlugin() override;
    NamewrightPlugin(const NamewrightPlugin&) = delete;
    NamewrightPlugin& operator=(const NamewrightPlugin&) = delete;

    channel::Reply invokeMethod(const channel::MethodCall& call) override;

private:
    void* handle_ = nullptr;
    void (*entry_)(const std::uint8_t*, std::size_t,
                   void (*)(void*, const std::uint8_t*, std::size_t), void*) = nullptr;
};

// Environment variable naming a plug-in library to load in place of the one beside the
// application; only an absolute path to a file is taken.
inline constexpr auto namewrightOverrideVariable = "MIRELO_NAMEWRIGHT_PATH";

// The override when it names an existing file by an absolute path, else
// "<folder of the executable>/../lib/mirelo/libnamewright.so" (installed and build tree).
QString namewrightLibraryPath(const QString& applicationDir, const QString& overridePath);

// "<folder of the executable>/../share/mirelo/assets/naming/audio_post_kb.json".
QString knowledgeBaseAssetPath(const QString& applicationDir);

// One entry of a result's "matches"; read to check the reply's shape and not kept.
struct InstrumentMatch {
    std::optional<std::string> category;
    std::optional<std::string> instrument;
    std::optional<std::string> keyword;
    std::optional<std::string> matchedText;
    std::vector<std::int64_t> range;
    std::optional<double> confidence;

    // Throws ChannelError for a value of the wrong type; null counts as absent.
    static InstrumentMatch fromMap(const channel::Value& map);
};

// A recognition result as the application keeps it.
struct RenameResult {
    QString input;
    QStringList categories;
    QStringList instruments;
    std::optional<QString> name;
    double confidence = 0;
    bool isUncertain = false;

    std::optional<QString> topCategory() const;
    QString toString() const;

    // Throws ChannelError for a reply map of the wrong shape.
    static RenameResult fromMap(const channel::Value& map);
};

// The three calls of the channel "namewright" the application makes. Each throws
// ChannelError for a channel error, a missing method or a reply of the wrong shape.
struct TarvoRename {
    static void loadKnowledgeBaseJson(MethodChannel& channel, const QString& json);
    static std::int64_t knowledgeBaseVersion(MethodChannel& channel);
    static std::vector<RenameResult> classifyBatch(MethodChannel& channel,
                                                   const QStringList& names);
};

// An accepted answer for one name.
struct NameResult {
    Category category = Category::unknown;
    double confidence = 0;
    QString subId;

    bool operator==(const NameResult&) const = default;
};

struct NameRecognitionConfig {
    // Opens the channel once, on the first name to ask about; throws on failure.
    std::function<std::unique_ptr<MethodChannel>()> openChannel;
    // The knowledge base's JSON text; throws on failure.
    std::function<QString()> loadKnowledgeBase;
    PrintFn print = printToStdout;
};

// The plug-in and knowledge base beside the application's executable (or the overrides).
NameRecognitionConfig defaultNameRecognitionConfig();

// Asks the plug-in about track and clip names and keeps the confident answers that name a
// catalogue sub-category. Never fails: any trouble gives an empty map, so that names fall
// back to the keyword lists.
class NameRecognitionService {
public:
    explicit NameRecognitionService(NameRecognitionConfig config);

    // Name, exactly as given -> its accepted answer. Names are sent in the list's order,
    // each once; empty and blank names are not sent.
    QCoro::Task<std::map<QString, NameResult>> classifyAll(QStringList names);

    // How many initialisations were started (at most one per service).
    int initAttempts() const { return initAttempts_; }

private:
    // The plug-in calls run in process to completion, so the first caller's initialisation
    // has finished before any other caller can ask; its outcome is kept for the run and a
    // failure is not retried.
    bool ensureInit();
    bool init();

    NameRecognitionConfig config_;
    std::unique_ptr<MethodChannel> channel_;
    std::optional<bool> initialised_;
    int initAttempts_ = 0;
};

} // namespace mirelo::naming
