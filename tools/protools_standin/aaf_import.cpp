/*
 * Turns an Import request into tracks and clips of the open session. from_body checks the request,
 * run_weaver starts the parser program and returns the JSON object it prints, and land_import
 * reads that object and changes the model. Positions are rescaled from the AAF's sample rate to
 * the session's and shifted by an origin worked out from the start timecodes. When audio is to be
 * copied, each landed clip gets a WAV of silence in the session's audio folder. Failures throw,
 * while a clip that falls before the session start only adds a warning.
 */
#include "aaf_import.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "common/text.hpp"
#include "session_file.h"

// POSIX leaves this declaration to the program; run_weaver passes it on so that the child inherits
// the environment.
extern char** environ;

namespace standin {

namespace fs = std::filesystem;

// A wrong shape or unknown option throws std::invalid_argument; a field of the wrong JSON type
// makes value() throw the JSON library's own type error instead.
ImportRequest ImportRequest::from_body(const json& body) {
    if (!body.is_object())
        throw std::invalid_argument("the Import body is not a JSON object");
    ImportRequest r;
    r.session_path = body.value("session_path", "");
    if (r.session_path.empty())
        throw std::invalid_argument("session_path is missing");
    // An absent import_type counts as Session; only a different value is refused.
    if (body.value("import_type", "Session") != "Session")
        throw std::invalid_argument("only import_type Session is supported");
    json data = body.value("session_data", json::object());
    if (!data.is_object())
        throw std::invalid_argument("session_data is not an object");
    // Each field's present value serves as its default, so a key missing from session_data leaves
    // it unchanged.
    r.audio_options = data.value("audio_options", r.audio_options);
    r.match_options = data.value("match_options", r.match_options);
    r.playlist_options = data.value("playlist_options", r.playlist_options);
    r.timecode_units = data.value("timecode_mapping_units", r.timecode_units);
    r.timecode_start = data.value("timecode_mapping_start_time", r.timecode_start);
    r.adjust_start = data.value("adjust_session_start_time_to_match_source", false);
    static const std::set<std::string> audio = {"LinkToSourceAudio", "CopyFromSourceAudio",
                                                "ConsolidateFromSourceAudio",
                                                "ForceToTargetSessionFormat"};
    static const std::set<std::string> match = {"MT_MatchTracks", "MT_ImportAsNewTrack"};
    static const std::set<std::string> playlist = {"DoNotImport", "ImportReplaceExistingPlaylists",
                                                   "ImportOverlayNewOnExistingPlaylists"};
    static const std::set<std::string> units = {
        "MaintainAbsoluteTimeCodeValues", "MaintainRelativeTimeCodeValues", "MapStartTimeCodeTo"};
    // Defaults pass through these checks too. land_import relies on them: it compares plain
    // strings and lets the last option of a group fall through without a test of its own.
    if (!audio.count(r.audio_options))
        throw std::invalid_argument("unknown audio_options");
    if (!match.count(r.match_options))
        throw std::invalid_argument("unknown match_options");
    if (!playlist.count(r.playlist_options))
        throw std::invalid_argument("unknown playlist_options");
    if (!units.count(r.timecode_units))
        throw std::invalid_argument("unknown timecode_mapping_units");
    return r;
}

// ---------------------------------------------------------------------------------------------
// Running weaver

json run_weaver(const fs::path& weaver, const fs::path& aaf, std::chrono::seconds limit) {
    if (weaver.empty())
        throw std::runtime_error("no weaver program was given to the stand-in");
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the four pipe ends from leaking through exec. The dup2 actions below make
    // copies without the flag, so of the pipes only the child's 1 and 2 survive.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    // argv needs writable char pointers, so the words live in named strings that outlast the spawn
    // call.
    std::string program = weaver.string(), command = "parse", file = aaf.string();
    char* argv[] = {program.data(), command.data(), file.data(), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    // With the child started, the parent drops its copies of the write ends. A pipe reports its
    // end only when the last writer is closed, and the loop below waits for that.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns the error number instead of setting errno. No child exists in this case,
    // so only the read ends are left to close.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + program + ": " + common::system_error_text(rc));
    }
    // A session description of a real AAF is a few MiB at most; more is not a description.
    constexpr std::size_t kMaxOut = 256u << 20, kMaxErr = 64u << 10;
    std::string out, err;
    // A steady clock, so that setting the system time does not move the deadline.
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool timed_out = false, too_big = false;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        // Worked out anew each round, so a child that keeps printing cannot push the deadline
        // back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        // With 90 s left this waits at most 1000 ms, with 300 ms left at most 300. The cap also
        // keeps a long limit within int.
        int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP has to count as readable: a closed write end may be reported without POLLIN,
            // and only the read that returns 0 retires the pipe.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                ::close(fds[i].fd);
                // poll passes over a negative descriptor, and the clean-up after the loop uses the
                // same mark to avoid closing it twice.
                fds[i].fd = -1;
                --open_fds;
                continue;
            }
            std::string& into = i == 0 ? out : err;
            into.append(buf, static_cast<std::size_t>(got));
            // The oldest bytes go first, because the failure message is taken from the last line.
            if (i == 1 && err.size() > kMaxErr)
                err.erase(0, err.size() - kMaxErr);
            if (i == 0 && out.size() > kMaxOut)
                too_big = true;
        }
        if (too_big)
            break;
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    // A child cut off by the deadline or the size cap may still be running, and waitpid below
    // would wait for it without limit.
    if (timed_out || too_big)
        ::kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child before any of the throws below, so no zombie stays behind. A signal that
    // interrupts the wait only repeats it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the exit status: a killed child has not exited normally and would otherwise be
    // reported as a failed parse.
    if (timed_out)
        throw std::runtime_error("weaver parse did not finish in time");
    if (too_big)
        throw std::runtime_error("weaver parse printed more than a description");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Only the last line goes into the message: "reading\nbad header\n" is trimmed and cut to
        // "bad header".
        std::string last = std::string(common::trim(err, " \t\r\n"));
        if (auto nl = last.rfind('\n'); nl != std::string::npos)
            last = last.substr(nl + 1);
        throw std::runtime_error("weaver parse failed: " + (last.empty() ? "no message" : last));
    }
    // weaver prints a timing line before the description.
    std::size_t start = out.compare(0, 1, "{") == 0 ? 0 : out.find("\n{");
    if (start == std::string::npos)
        throw std::runtime_error("weaver parse printed no description");
    // The final false turns off exceptions, so bad text comes back as a discarded value and is
    // tested for below.
    json parsed = json::parse(out.begin() + static_cast<long>(start), out.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        throw std::runtime_error("weaver parse printed a description that is not JSON");
    return parsed;
}

// ---------------------------------------------------------------------------------------------
// Landing

namespace {

// Reads a number leniently: a float is rounded, halves away from zero (2.5 gives 3), and a missing
// key, a text or a null gives the fallback.
std::int64_t int_of(const json& j, const char* key, std::int64_t fallback = 0) {
    auto it = j.find(key);
    if (it == j.end())
        return fallback;
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float())
        return std::llround(it->get<double>());
    return fallback;
}

// The value at a path of object keys; null when any step is missing or not an object.
const json* json_path(const json& root, std::initializer_list<const char*> keys) {
    // The result points into root, so it holds only while root lives and is not changed.
    const json* at = &root;
    for (const char* key : keys) {
        if (!at->is_object())
            return nullptr;
        const auto it = at->find(key);
        if (it == at->end())
            return nullptr;
        at = &*it;
    }
    return at;
}

// Makes a clip name usable as a file name: "Kick/In:1" becomes "Kick_In_1". The unsigned char
// matters, since bytes of UTF-8 text from 0x80 up would be negative in a signed char and count as
// control characters. An empty name, "." and ".." cannot name a file and become "clip".
std::string safe_file_stem(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        out += (c == '/' || c == '\\' || c == ':' || c < 0x20) ? '_' : c;
    if (out.empty() || out == "." || out == "..")
        out = "clip";
    return out;
}

// A WAV of silence: PCM integer samples, or tagged as IEEE float while holding those same integer
// samples when the fault asks for it (a header the splitter has to repair).
void write_wav(const fs::path& path, int channels, int rate, int bits, std::int64_t frames,
               bool float_tag) {
    // For 24 bits, 2 channels and 48000 frames this gives 3 bytes per sample and 288000 bytes of
    // data.
    const std::uint32_t bytes_per_sample = static_cast<std::uint32_t>(bits / 8);
    const std::uint64_t data_size = static_cast<std::uint64_t>(frames) *
                                    static_cast<std::uint64_t>(channels) * bytes_per_sample;
    // The data is written under a ".part" name and renamed at the end, so a half-written file does
    // not appear under the final name.
    fs::path tmp = path;
    tmp += ".part";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    // WAV numbers are little-endian; splitting them by shifts gives that order on any host.
    auto u32 = [&](std::uint32_t v) {
        char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                     char((v >> 24) & 0xFF)};
        out.write(b, 4);
    };
    auto u16 = [&](std::uint16_t v) {
        char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
        out.write(b, 2);
    };
    const std::uint16_t kFormatPcm = 1, kFormatFloat = 3;
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36, plus the samples.
    u32(static_cast<std::uint32_t>(36 + data_size));
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    u32(16);
    u16(float_tag ? kFormatFloat : kFormatPcm);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(channels) * bytes_per_sample);
    u16(static_cast<std::uint16_t>(static_cast<std::uint32_t>(channels) * bytes_per_sample));
    u16(static_cast<std::uint16_t>(bits));
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(data_size));
    // One 64 KiB block is written repeatedly, so memory use does not grow with the file: 150000
    // bytes go out as 65536, 65536 and 18928.
    std::string zeros(1 << 16, '\0');
    for (std::uint64_t left = data_size; left > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        out.write(zeros.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    // A stream that has failed stays failed, so this one test covers the writes above. Errors of
    // the removal are dropped, so that the write error is the one reported.
    if (!out.flush()) {
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
    out.close();
    fs::rename(tmp, path);
}

} // namespace

// Changes go straight into the open session, so those made before a throw remain. Warnings come
// back to the caller and do not stop the import.
std::vector<CommandError> land_import(EditModel& model, const json& parsed,
                                      const ImportRequest& request, const ImportFaults& faults) {
    auto& maybe_session = model.session();
    if (!maybe_session)
        throw std::runtime_error("No session is open.");
    Session& session = *maybe_session;
    std::vector<CommandError> warnings;

    const json info = parsed.value("session_info", json::object());
    // Without a rate of its own the AAF is taken to run at the session's, which makes to_session
    // leave its positions unchanged.
    const int aaf_rate = static_cast<int>(int_of(info, "sample_rate", session.sample_rate));
    std::string aaf_start = info.value("timecode_start", "00:00:00:00");
    double aaf_fps = 25;
    if (auto it = info.find("timeline_fps"); it != info.end() && it->is_number())
        aaf_fps = *it;
    // aaf_rate is the divisor in to_session, so zero has to be stopped here.
    if (aaf_rate <= 0 || aaf_fps <= 0)
        throw std::runtime_error("the AAF has no usable rates");
    bool aaf_drop = false;
    if (const json* rate = json_path(parsed, {"aaf_metadata", "tier_1", "timecode_rate"}))
        aaf_drop = rate->is_object() && rate->value("drop_frame", false) == true;

    // Every label is read at its own rate and compared in real time, so that an AAF whose
    // timecode rate differs from the session's lands where its clips sound.
    const double session_fps = model.session_fps();
    const bool session_drop = rate_is_drop(session.timecode_rate);
    const std::optional<double> aaf_start_real =
        timecode_real_seconds(aaf_start, aaf_fps, aaf_drop);
    if (!aaf_start_real)
        throw std::runtime_error("the AAF's start timecode \"" + aaf_start + "\" is unreadable");
    // The session keeps its rate: its start becomes the last of its frames at or before the
    // AAF's start, so that no clip falls before it.
    if (request.adjust_start)
        session.start_timecode = timecode_at_or_before(*aaf_start_real, session_fps, session_drop);
    // Read after the adjustment above, so that the origin is counted from the new start.
    const std::optional<double> session_start_real =
        timecode_real_seconds(session.start_timecode, session_fps, session_drop);
    // Absolute mode places the AAF at its own start; the other two modes use the requested
    // timecode, read at the session's rate. In absolute mode, an AAF starting 10 s after the
    // session gives an origin of 480000 samples at 48000 Hz, before the fault offset.
    const std::optional<double> mapped_real =
        request.timecode_units == "MaintainAbsoluteTimeCodeValues"
            ? aaf_start_real
            : timecode_real_seconds(request.timecode_start, session_fps, session_drop);
    if (!session_start_real || !mapped_real)
        throw std::runtime_error("unreadable timecode_mapping_start_time or session start");
    // Where the AAF's first sample lands, counted from the session start.
    std::int64_t origin =
        std::llround((*mapped_real - *session_start_real) * session.sample_rate) + faults.offset;
    // 44100 samples at 44100 Hz become 48000 in a 48000 Hz session. Start and length are rounded
    // separately, and a clip's end is the sum of the two.
    auto to_session = [&](std::int64_t aaf_samples) {
        return static_cast<std::int64_t>(
            std::llround(static_cast<double>(aaf_samples) * session.sample_rate / aaf_rate));
    };

    // The three options other than LinkToSourceAudio are treated alike: each writes new files.
    const bool copy = request.audio_options != "LinkToSourceAudio";
    if (copy && !faults.land_nothing) {
        std::error_code ec;
        fs::create_directories(session.audio_folder(), ec);
        if (ec)
            throw std::runtime_error("cannot create \"Audio Files\": " + ec.message());
    }
    std::set<std::string> used_files;
    std::uint64_t written = 0;

    for (const auto& aaf_track : parsed.value("tracks", json::array())) {
        if (aaf_track.value("track_type", "") != "audio")
            continue;
        std::string name = aaf_track.value("track_name", "");
        if (name.empty())
            name = "Audio";
        // A missing or zero channel count becomes 1, and 40 becomes 16.
        int channels = static_cast<int>(
            std::clamp<std::int64_t>(int_of(aaf_track, "track_channels", 1), 1, 16));

        Track* target = nullptr;
        bool matched = false;
        // The name alone is not enough: a track of another type or channel count is left alone,
        // and a new one is made under a unique name.
        if (request.match_options == "MT_MatchTracks") {
            Track* same = model.find_track(name);
            if (same && same->type == "TT_Audio" && same->channels == channels) {
                target = same;
                matched = true;
            }
        }
        if (!target) {
            Track t;
            t.name = model.unique_track_name(name);
            t.channels = channels;
            // target must point at the element in the session, not at the local that was moved
            // from. No track may be added while its clips are landing, as that could move the
            // element.
            session.tracks.push_back(std::move(t));
            target = &session.tracks.back();
        }
        // Comes after the track is made, so this fault still leaves new, empty tracks in the
        // session.
        if (faults.land_nothing)
            continue;
        // Playlist options apply to matched tracks only; a new track takes its clips under all
        // three. Overlay has no branch here: the old clips stay, and overwrite deals with the
        // ranges the new ones cover.
        if (matched && request.playlist_options == "DoNotImport")
            continue;
        if (matched && request.playlist_options == "ImportReplaceExistingPlaylists")
            target->clips.clear();

        for (const auto& aaf_clip : aaf_track.value("clips", json::array())) {
            std::string clip_name = aaf_clip.value("clip_name", "");
            std::int64_t start = origin + to_session(int_of(aaf_clip, "timeline_start_samples"));
            std::int64_t length = to_session(int_of(aaf_clip, "duration_samples"));
            // This also drops clips that vanish in rescaling: 1 sample at 192000 Hz is 0.25 at
            // 48000 Hz and rounds to 0.
            if (length <= 0)
                continue;
            // Such a clip is left out whole, not trimmed: with an origin of -48000, a clip at
            // 24000 would start at -24000.
            if (start < 0) {
                warnings.push_back({"PT_ArgumentOutOfRange",
                                    "The clip \"" + clip_name + "\" on \"" + name +
                                        "\" would start before the session start and was not "
                                        "imported.",
                                    true});
                continue;
            }
            std::string source;
            std::int64_t source_start = to_session(int_of(aaf_clip, "source_in_point"));
            if (copy) {
                std::string stem = safe_file_stem(clip_name);
                std::string file = stem + ".wav";
                // Tries "Kick.wav", then "Kick-01.wav" and so on, with no padding from
                // "Kick-10.wav". The set knows this import's names, and the disk check finds files
                // already in the folder.
                for (int n = 1; used_files.count(file) || fs::exists(session.audio_folder() / file);
                     ++n)
                    file = stem + "-" + (n < 10 ? "0" : "") + std::to_string(n) + ".wav";
                used_files.insert(file);
                // The cap shortens only the file; the clip below keeps its full length.
                std::int64_t frames = std::min<std::int64_t>(
                    length, static_cast<std::int64_t>(kMaxWavSeconds) * session.sample_rate);
                // Counts 3 bytes per sample even when 16-bit files are written, so the sum errs on
                // the high side. It is tested before the write, so the file that would pass the
                // limit is not made.
                written +=
                    static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) * 3;
                if (written > kMaxImportBytes)
                    throw std::runtime_error("not enough disk space for the copied audio");
                write_wav(session.audio_folder() / file, channels, session.sample_rate,
                          session.bit_depth == 16 ? 16 : 24, frames, faults.float_wavs);
                source = (session.audio_folder() / file).string();
                // The new file holds this clip's frames alone, so the clip begins at its first
                // sample.
                source_start = 0;
            } else {
                // A linked clip takes the first path; without one the source stays empty and the
                // clip still lands.
                auto paths = aaf_clip.value("original_media_paths", json::array());
                if (!paths.empty() && paths[0].is_string())
                    source = paths[0];
            }
            // A stereo clip becomes two clips with separate ids and the same source. overwrite
            // runs before the push, or it would meet the new clip in the very range it is given.
            for (int ch = 1; ch <= channels; ++ch) {
                EditModel::overwrite(*target, ch, start, start + length);
                Clip c;
                c.id = session.next_clip_id++;
                c.name = clip_name;
                c.channel = ch;
                c.start = start;
                c.end = start + length;
                c.source_file = source;
                c.source_start = source_start;
                target->clips.push_back(std::move(c));
            }
        }
        // Clips were appended in the AAF's order, channel by channel, so one sort per track
        // follows once all are in.
        EditModel::sort_clips(*target);
    }
    return warnings;
}

} // namespace standin
