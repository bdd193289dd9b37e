/*
 * Talks to Pro Tools through one shared PtslClient and turns its replies into tracks, timecodes,
 * clip offsets and session data. Requests start with startConnection, which hands out the stored
 * client or connects and stores a new one. When a readiness check throws, healthCheck and
 * isProToolsReady call resetConnection, so the next request connects afresh; other failures leave
 * the client stored. The free helpers read JSON and timecode text leniently and answer empty, zero
 * or nothing for what they cannot read. Other coroutines may run during a co_await, so client_ can
 * change across one.
 */
#include "services/protools/pstl_service.h"

#include "scripts.h"

#include <QCoroTimer>

#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "services/protools/script_action.h"

namespace mirelo {
namespace {

using namespace std::chrono_literals;

// A missing key and a value that is not text both read as empty, so callers cannot tell them
// apart.
std::string textOf(const OrderedJson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A track's channel count, from its format (track lists carry no count); 0 when unknown.
int channelsOf(const OrderedJson& track) {
    return formatChannels(textOf(track, "format"));
}

// A track's colour text; none when Pro Tools gives none.
std::optional<std::string> colorOf(const OrderedJson& track) {
    // Unlike textOf, this keeps an empty colour text apart from a missing one.
    auto it = track.find("color");
    if (it == track.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A decimal integer with an optional sign and nothing else; none when it does not read.
std::optional<std::int64_t> readDecimal(std::string_view s) {
    return common::parse_int64(common::trim(s, common::ascii_white_space));
}

struct RateEntry {
    std::string_view digits;
    double fps;
};
// Longer digit runs first where a shorter key is their prefix: 2997 before 30, 23976 before
// 24 and 23, 11988 before 120.
constexpr RateEntry kRates[] = {
    {"11988", 119.88},
    {"5994", 59.94},
    {"4795", 47.952},
    {"23976", 24000.0 / 1001},
    {"2997", 30000.0 / 1001},
    {"120", 120},
    {"100", 100},
    {"60", 60},
    {"50", 50},
    {"48", 48},
    {"30", 30},
    {"25", 25},
    {"24", 24},
    {"23", 24000.0 / 1001},
};

} // namespace

// Keeps only the digits of the rate and takes the first table entry they start with. "29.97 Drop"
// gives 2997, so 30000/1001 with the drop flag set; the text itself is handed back unchanged.
std::optional<TimecodeInfo> timecodeInfoOfRate(std::string_view rateText) {
    const std::string lower = common::ascii_lower(rateText);
    const bool drop = lower.find("drop") != std::string::npos || lower.ends_with("df");
    std::string digits;
    for (char c : rateText)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    // Matching by prefix ignores trailing digits: "24.00" becomes 2400 and still finds 24. A text
    // without digits finds nothing.
    for (const auto& entry : kRates)
        if (!digits.empty() && digits.starts_with(entry.digits))
            return TimecodeInfo{drop, entry.fps, std::string(rateText)};
    return std::nullopt;
}

// At 48000 Hz and 24 fps, "01:00:00:12" is 3600 s, or 172800000 samples, plus 12 / 24 * 48000 =
// 24000, giving 172824000. A text that does not split into four parts gives 0.
std::int64_t timecodeToSamples(std::string_view timecode, int sampleRate, double fps) {
    // Drop-frame labels separate the frames with ";"; both separators split.
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // The loop runs one step past the text so that the last part is closed without a trailing
    // separator.
    for (std::size_t i = 0; i <= timecode.size(); ++i) {
        if (i == timecode.size() || timecode[i] == ':' || timecode[i] == ';') {
            // A part that does not read counts as 0 but keeps its place, so the parts after it do
            // not shift.
            parts.push_back(readDecimal(timecode.substr(start, i - start)).value_or(0));
            start = i + 1;
        }
    }
    if (parts.size() != 4)
        return 0;
    const auto [hours, minutes, seconds, frames] = std::tie(parts[0], parts[1], parts[2], parts[3]);
    // A hostile text can name more hours than a sample count holds: that reads as nothing.
    std::int64_t wholeSeconds = 0, samples = 0;
    // Each builtin returns true when its result does not fit, and the chain stops at the first
    // that does.
    if (__builtin_mul_overflow(hours, std::int64_t{3600}, &wholeSeconds) ||
        __builtin_add_overflow(wholeSeconds, minutes * 60, &wholeSeconds) ||
        __builtin_add_overflow(wholeSeconds, seconds, &wholeSeconds) ||
        __builtin_mul_overflow(wholeSeconds, std::int64_t{sampleRate}, &samples))
        return 0;
    // The negated comparison also catches NaN, which a plain fps <= 0 would let through.
    if (!(fps > 0) || !std::isfinite(fps))
        return samples; // no frame length to count the frames with
    const double frameSamples = static_cast<double>(frames) / fps * sampleRate;
    // std::llround has no defined result outside the 64-bit range, so the size is checked first;
    // the bound lies a little below 2^63, and NaN fails the test too.
    if (!(std::fabs(frameSamples) < 9.0e18))
        return 0;
    std::int64_t total = 0;
    if (__builtin_add_overflow(samples, std::llround(frameSamples), &total))
        return 0;
    return total;
}

// No value means the point cannot be read, which is different from 0, a real position.
// getClipSourceOffsets relies on this to skip such clips.
std::optional<std::int64_t> clipPointPosition(const OrderedJson& point) {
    if (!point.is_object())
        return std::nullopt;
    auto it = point.find("position");
    // Pro Tools writes its answers leaving out values that are the default: a point without a
    // position is at sample 0.
    if (it == point.end())
        return 0;
    // Unsigned values are held to the signed maximum first, since a larger one would turn negative
    // in the conversion.
    if (it->is_number_integer())
        return it->is_number_unsigned()
                   ? (it->get<std::uint64_t>() >
                              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? std::nullopt
                          : std::optional<std::int64_t>(it->get<std::int64_t>()))
                   : std::optional<std::int64_t>(it->get<std::int64_t>());
    if (it->is_number_float()) {
        // Fractions are cut toward zero: 12.9 gives 12 and -12.9 gives -12.
        const double v = std::trunc(it->get<double>());
        // The limit lies below 2^63, so the cast that follows stays in range; infinities and NaN
        // are turned away as well.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (it->is_string())
        return readDecimal(it->get<std::string>());
    return std::nullopt;
}

// Rethrowing is how the type behind the pointer is found. The pointer must not be null, as
// std::rethrow_exception requires.
std::string errorText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

QString failureText(std::exception_ptr failure) {
    return text(errorText(std::move(failure)));
}

PstlService::PstlService() : PstlService(Settings{}) {}

PstlService::PstlService(Settings settings) : settings_(std::move(settings)) {
    // Callers may leave the ui unset and get a ScriptAction.
    if (!settings_.ui)
        settings_.ui = std::make_shared<ScriptAction>();
}

PstlService::~PstlService() {
    // An exception leaving a destructor would end the program, so errors from the close are
    // dropped.
    if (client_) {
        try {
            client_->close();
        } catch (...) {
        }
    }
}

void PstlService::log(const std::string& line) const {
    // A configured sink replaces stdout altogether; a line never goes to both.
    if (settings_.log) {
        settings_.log(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so that output sent to a pipe or a file does not wait in the buffer.
    std::fflush(stdout);
}

QCoro::Task<void> PstlService::pause(std::chrono::milliseconds wait) const {
    // The hook stands in for the timer completely, so the real wait is skipped when one is set.
    if (settings_.pause)
        co_await settings_.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

PtslClient::ScriptedUi PstlService::scriptedUi() {
    PtslClient::ScriptedUi scripted;
    // This is a plain pointer, so what it points at must outlive the move it is handed to.
    scripted.ui = &ui();
    scripted.clickPath =
        settings_.applicationDir.empty() ? getClickPath() : getClickPath(settings_.applicationDir);
    scripted.pause = settings_.pause;
    return scripted;
}

QCoro::Task<std::shared_ptr<PtslClient>> PstlService::startConnection() {
    // The local copy holds its own share, so the client object stays alive for this caller even if
    // resetConnection clears the member.
    if (auto stored = client_)
        co_return stored;
    // The new client stays local until connect succeeds, so other callers are never handed one
    // that is still connecting.
    auto client = std::make_shared<PtslClient>(
        settings_.clientOptions ? settings_.clientOptions() : defaultPtslClientOptions());
    std::exception_ptr failure;
    try {
        co_await client->connect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // An error from the close is dropped so that the caller sees why the connection failed.
        try {
            client->close();
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // An overlapping first call may have stored its client meanwhile: keep that one, so every
    // caller shares one registration.
    if (auto stored = client_) {
        client->close();
        co_return stored;
    }
    // No co_await lies between the check above and this store, so no other coroutine on the same
    // thread can store a client in between.
    client_ = client;
    co_return client;
}

QCoro::Task<void> PstlService::resetConnection() {
    std::shared_ptr<PtslClient> taken = std::move(client_);
    client_.reset(); // cleared before the close, so nobody is handed a closing client
    // Counted even when no client was stored.
    ++resets_;
    if (taken) {
        try {
            taken->close();
        } catch (...) {
        }
    }
    co_return;
}

// Returns true at the first round that finds the host ready. Zero or fewer rounds make no attempt
// and report it unresponsive.
QCoro::Task<bool> PstlService::healthCheck(int rounds) {
    for (int round = 1; round <= rounds; ++round) {
        // co_await is not allowed inside a catch handler, so the flag carries the failure out to
        // where the reset can be awaited.
        bool failed = false;
        try {
            auto client = co_await startConnection();
            if (co_await client->hostReadyCheck())
                co_return true;
        } catch (...) {
            failed = true;
        }
        // Only an exception drops the connection; a host that answers "not ready" is asked again
        // over the same client.
        if (failed)
            co_await resetConnection();
        if (settings_.roundWait)
            co_await settings_.roundWait();
        else
            co_await QCoro::sleepFor(1s);
    }
    log("[HealthCheck] Pro Tools unresponsive after " + std::to_string(rounds) + "s");
    co_return false;
}

QCoro::Task<bool> PstlService::isProToolsReady() {
    // Kept outside the handler because the reset below has to be awaited, which a catch block does
    // not allow.
    std::exception_ptr failure;
    try {
        auto client = co_await startConnection();
        co_return co_await client->hostReadyCheck();
    } catch (...) {
        failure = std::current_exception();
    }
    log("Pro Tools is not ready: " + errorText(failure));
    co_await resetConnection();
    co_return false;
}

// False covers any failure, including one to connect, and the stored client is not reset.
QCoro::Task<bool> PstlService::hasOpenSession() {
    try {
        auto client = co_await startConnection();
        // The answer itself is unused; that the request did not throw is the test.
        co_await client->getSessionInfo();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// Any failure, to connect or to ask, reaches the caller as a runtime_error with the original text
// after the prefix; the original exception type is lost.
QCoro::Task<OrderedJson> PstlService::getCurrentSession() {
    std::exception_ptr failure;
    try {
        auto client = co_await startConnection();
        co_return co_await client->getSessionInfo();
    } catch (...) {
        failure = std::current_exception();
    }
    // The whole PTSL error report stays in the text: callers look for "NoOpenedSession".
    throw std::runtime_error("Pro Tools is not ready: " + errorText(failure));
}

// Only a PtslCommandError turns into false. Other exceptions pass through, so a caller can tell a
// refusal from a different failure.
QCoro::Task<bool> renamedOrRefused(PtslClient& client, std::string currentName,
                                   std::string newName) {
    try {
        co_return co_await client.renameTargetTrack(std::move(currentName), std::move(newName));
    } catch (const PtslCommandError&) {
        co_return false;
    }
}

// Unlike renamedOrRefused, this lets a PtslCommandError reach the caller.
QCoro::Task<bool> PstlService::renameTracks(std::string currentName, std::string newName) {
    auto client = co_await startConnection();
    co_return co_await client->renameTargetTrack(std::move(currentName), std::move(newName));
}

QCoro::Task<void> PstlService::selectTracks(std::vector<std::string> trackNames) {
    auto client = co_await startConnection();
    co_await client->selectTracks(std::move(trackNames));
}

QCoro::Task<OrderedJson> PstlService::getTimelineSelection() {
    auto client = co_await startConnection();
    co_return co_await client->getTimelineSelection();
}

// Failures are logged and answered with false, so callers do not see the exception; the connection
// is kept.
QCoro::Task<bool> PstlService::openSession(std::string path) {
    std::exception_ptr failure;
    try {
        auto client = co_await startConnection();
        co_await client->openSession(path);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    log("Failed to open session: " + errorText(failure));
    co_return false;
}

QCoro::Task<std::optional<TimecodeInfo>> PstlService::getSessionTimecodeInfo() {
    auto client = co_await startConnection();
    const std::string rate = co_await client->getSessionTimeCodeRate();
    // An unknown rate is logged and returned as no value, whereas connection and request errors
    // are thrown to the caller.
    auto info = timecodeInfoOfRate(rate);
    if (!info)
        log("[PTSL] unrecognized session timecode rate: \"" + rate + "\"");
    co_return info;
}

QCoro::Task<std::optional<std::string>> PstlService::getSessionStartTimecode() {
    auto client = co_await startConnection();
    const std::string text = co_await client->getSessionAsText();
    // Only the header is read: the clips' files need not be looked for.
    SessionParser::Options options;
    options.exists = [](const std::string&) { return false; };
    const SessionInfo info = SessionParser::parse(text, "", options);
    // A start time that is missing or only white space counts as none.
    std::string start(common::trim(info.session_start_timecode, common::ascii_white_space));
    if (start.empty())
        co_return std::nullopt;
    co_return start;
}

// No value means the session text names no start. A start that does not split into four parts
// comes back as 0 from timecodeToSamples.
QCoro::Task<std::optional<std::int64_t>> PstlService::getSessionStartSamples(int sampleRate,
                                                                             double fps) {
    auto start = co_await getSessionStartTimecode();
    if (!start)
        co_return std::nullopt;
    co_return timecodeToSamples(*start, sampleRate, fps);
}

QCoro::Task<std::vector<ProToolsTrack>> PstlService::getProToolsTracks(bool audioOnly) {
    std::vector<ProToolsTrack> kept;
    try {
        auto client = co_await startConnection();
        std::string label;
        // The session's name and path serve the log line only, so a failure here goes into the
        // label and the track list is still fetched.
        try {
            const OrderedJson session = co_await client->getSessionInfo();
            label = "\"" + textOf(session, "session_name") + "\" (" +
                    textOf(session, "session_path") + ")";
        } catch (const std::exception& e) {
            label = std::string("<no session open / busy: ") + e.what() + ">";
        }
        const OrderedJson reply = co_await client->getAllTracks();
        std::vector<OrderedJson> tracks;
        if (auto it = reply.find("track_list"); it != reply.end() && it->is_array())
            tracks.assign(it->begin(), it->end());

        // Folders are linked by name, so when two tracks share a name, the later one's parent
        // replaces the earlier one's.
        std::map<std::string, std::string> parentOf;
        for (const auto& t : tracks) {
            if (!t.is_object())
                continue;
            auto name = t.find("name");
            auto parent = t.find("parent_folder_name");
            if (name != t.end() && name->is_string() && parent != t.end() && parent->is_string() &&
                !parent->get<std::string>().empty())
                parentOf[name->get<std::string>()] = parent->get<std::string>();
        }
        // Collects every folder above an audio track, however deep: for Kick inside Drums inside
        // Band, both Drums and Band are added.
        std::set<std::string> foldersWithAudio;
        for (const auto& t : tracks) {
            if (!t.is_object() || !isAudioTrackType(textOf(t, "type")))
                continue;
            // Starting with the track's own name lets the walk also stop when the chain leads back
            // to the track.
            std::set<std::string> visited = {textOf(t, "name")};
            for (auto it = parentOf.find(textOf(t, "name")); it != parentOf.end();
                 it = parentOf.find(it->second)) {
                if (!visited.insert(it->second).second)
                    break; // a cycle of folders ends the walk
                foldersWithAudio.insert(it->second);
            }
        }

        std::string listed;
        for (const auto& t : tracks) {
            if (!t.is_object())
                continue;
            const std::string type = textOf(t, "type");
            const std::string name = textOf(t, "name");
            const bool folder = isFolderTrackType(type);
            // With audioOnly just audio tracks pass. Otherwise all kinds pass, except folders that
            // have no audio track anywhere below them.
            if (audioOnly ? !isAudioTrackType(type) : folder && !foldersWithAudio.contains(name))
                continue;
            kept.push_back(ProToolsTrack{name, channelsOf(t), colorOf(t), type,
                                         textOf(t, "parent_folder_name")});
            listed += (listed.empty() ? "" : ", ") + name + "(" + type + ")";
        }
        log("[PTTracks] session=" + label + " audioOnly=" + (audioOnly ? "true" : "false") +
            " \u2192 " + std::to_string(kept.size()) + "/" + std::to_string(tracks.size()) +
            " tracks: " + listed);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Pro Tools is not ready: ") + e.what());
    }
    co_return kept;
}

QCoro::Task<ClipSourceOffsets> PstlService::getClipSourceOffsets() {
    auto client = co_await startConnection();
    const std::vector<OrderedJson> clips = co_await client->getClipList();
    ClipSourceOffsets offsets;
    for (const auto& clip : clips) {
        if (!clip.is_object())
            continue;
        auto name = clip.find("clip_full_name");
        if (name == clip.end() || !name->is_string())
            continue;
        // A missing point becomes a null value, which is not an object and so gives no position; a
        // point that is present but has no position gives 0.
        auto start = clipPointPosition(clip.value("src_start_point", OrderedJson()));
        auto end = clipPointPosition(clip.value("src_end_point", OrderedJson()));
        // Both ends must be readable for the clip to be listed, and a later clip of the same name
        // replaces the earlier one.
        if (start && end)
            offsets[name->get<std::string>()] = ClipSourceOffset{*start, *end};
    }
    log("[PTX] getClipSourceOffsets: " + std::to_string(offsets.size()) +
        " clips with source offsets");
    co_return offsets;
}

QCoro::Task<SessionInfo> PstlService::getSessionInfoStructured() {
    auto client = co_await startConnection();
    const OrderedJson session = co_await client->getSessionInfo();
    // A reply without a path leaves this empty, and parsing goes ahead with the empty path.
    const std::string path = textOf(session, "session_path");
    const std::string text = co_await client->getSessionAsText();
    // Parses with the session's path and the default options, while getSessionStartTimecode passes
    // no path and answers every file lookup with false.
    co_return SessionParser::parse(text, path);
}

} // namespace mirelo
