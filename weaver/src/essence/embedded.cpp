/*
 * Takes the sound streams held inside an AAF, writes each to its own file and reports which mob
 * ids lead to which file. The extractor first gathers a sample format per mob from the parsed
 * objects, then walks the essence entries and matches the two by mob id text. The first chunk of a
 * stream decides whether a WAV header goes in front; that chunk and the remainder pass through a
 * temporary file that takes the final name only when complete. Unusable entries are skipped, while
 * a read or write error ends the run.
 */
#include "essence/embedded.hpp"

#include "essence/files.hpp"

#include "aaf/mob_resolver.hpp"
#include "aaf/pid.hpp"
#include "common/little_endian.hpp"
#include "common/text.hpp"
#include "numeric.hpp"
#include "vellum/compound_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace weaver::essence {
namespace {

// These defaults stand for a mob without a descriptor and for each property a descriptor leaves
// out.
struct PcmFormat {
    std::uint32_t sample_rate = 48000;
    std::uint16_t bits = 24;
    std::uint16_t channels = 1;
};

constexpr std::size_t wav_header_size = 44;

PcmFormat format_of(const aaf::AafObject& descriptor) {
    PcmFormat f;
    if (auto rate = descriptor.rational(aaf::pid::sound_descriptor_audio_sampling_rate)) {
        f.sample_rate = saturate_u32(*rate);
    }
    if (auto bits = descriptor.uint(aaf::pid::sound_descriptor_quantization_bits))
        f.bits = static_cast<std::uint16_t>(*bits);
    if (auto channels = descriptor.uint(aaf::pid::sound_descriptor_channels))
        f.channels = static_cast<std::uint16_t>(*channels);
    return f;
}

// The rate and size fields follow from the format: 48000 Hz, 24 bits and 1 channel give 144000
// bytes a second at offset 28 and 3 bytes a frame at offset 32.
std::array<std::uint8_t, wav_header_size> wav_header(const PcmFormat& f, std::uint64_t length) {
    std::array<std::uint8_t, wav_header_size> h{};
    auto put = [&](std::size_t at, std::string_view text) {
        std::copy(text.begin(), text.end(), h.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const auto data_length = static_cast<std::uint32_t>(length);
    put(0, "RIFF");
    // The RIFF size leaves out its own eight leading bytes, so 36 of the 44 header bytes count
    // besides the data.
    common::write_le<std::uint32_t>(h.data() + 4, data_length + 36);
    put(8, "WAVE");
    put(12, "fmt ");
    common::write_le<std::uint32_t>(h.data() + 16, 16);
    common::write_le<std::uint16_t>(h.data() + 20, 1); // integer PCM
    common::write_le<std::uint16_t>(h.data() + 22, f.channels);
    common::write_le<std::uint32_t>(h.data() + 24, f.sample_rate);
    common::write_le<std::uint32_t>(h.data() + 28, f.sample_rate * f.bits * f.channels / 8);
    common::write_le<std::uint16_t>(
        h.data() + 32,
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(f.channels * f.bits) / 8));
    common::write_le<std::uint16_t>(h.data() + 34, f.bits);
    put(36, "data");
    common::write_le<std::uint32_t>(h.data() + 40, data_length);
    return h;
}

// Fills `out` from the stream as far as it goes; the count read.
Result<std::size_t> read_full(vellum::Stream& stream, std::span<std::uint8_t> out,
                              const std::string& storage) {
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the buffer is full
    // or a read returns zero at the end of the stream.
    while (got < out.size()) {
        auto n = stream.read(out.subspan(got));
        if (!n)
            return Error("Cannot read essence of " + storage, n.error());
        if (*n == 0)
            break;
        got += *n;
    }
    return got;
}

// Copies the stream to `path` a buffer at a time (a long recording never sits in memory
// whole), after `head`, through a hidden file renamed over `path` once complete. A read
// failure is returned as a read error; a write failure as the system's.
Result<void> write_essence(const std::filesystem::path& path, std::span<const std::uint8_t> head,
                           std::span<const std::uint8_t> first, vellum::Stream& rest,
                           std::vector<std::uint8_t>& buffer, const std::string& storage) {
    // The temporary file sits in the same folder as the target, so the rename stays on one file
    // system and replaces the target in one step.
    const auto partial = path.parent_path() / ("." + path.filename().string() + ".partial");
    // O_TRUNC discards what an interrupted run left under this name, and O_NOFOLLOW makes the open
    // fail if the name is a symbolic link.
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return Error::from_errno(errno);
    auto written = write_all(fd, head.data(), head.size());
    if (written)
        written = write_all(fd, first.data(), first.size());
    // A read error is stored instead of returned, so that the descriptor is still closed and the
    // partial file removed below.
    while (written) {
        auto n = read_full(rest, buffer, storage);
        if (!n) {
            written = n.error();
            break;
        }
        if (*n == 0)
            break;
        written = write_all(fd, buffer.data(), *n);
    }
    // Close runs whatever happened before; its own error counts only when nothing failed earlier,
    // so the first cause is the one reported.
    if (::close(fd) != 0 && written)
        written = Error::from_errno(errno);
    if (written && ::rename(partial.c_str(), path.c_str()) != 0)
        written = Error::from_errno(errno);
    if (!written)
        ::unlink(partial.c_str());
    return written;
}

bool begins_with(std::span<const std::uint8_t> data, std::string_view magic) {
    return data.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), data.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

} // namespace

std::optional<std::string> bump_hex_suffix(const std::string& id, std::int32_t step) {
    if (id.size() < 64)
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : std::string_view(id).substr(id.size() - 8)) {
        const int digit = hex_digit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    // The step is added modulo 2^32: a suffix of 00000001 with step -2 becomes ffffffff.
    value += static_cast<std::uint32_t>(step);
    char suffix[9];
    std::snprintf(suffix, sizeof suffix, "%08x", value);
    return id.substr(0, id.size() - 8) + suffix;
}

Result<EssenceMap> extract_embedded_essence(const std::filesystem::path& aaf_path,
                                            const aaf::AafFile& file,
                                            const std::filesystem::path& out_dir,
                                            const std::optional<std::string>& only_id) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec)
        return Error(common::system_error_text(ec.value()), kind_of_errno(ec.value()));
    EssenceMap map;
    if (file.essence_data.empty())
        return map;

    auto cfb = vellum::CompoundFile::open_path(aaf_path);
    if (!cfb) {
        if (cfb.error().kind() == vellum::ErrorKind::os)
            return Error(common::system_error_text(cfb.error().os_code()),
                         kind_of_errno(cfb.error().os_code()))
                .context("Cannot reopen AAF: " + aaf_path.string());
        return Error("Not a valid CFB/AAF file", cfb.error());
    }

    // The format sits on the mob and the samples under the essence entry, so descriptors are
    // indexed by mob id for the lookup below.
    std::unordered_map<std::string, PcmFormat> formats;
    for (const aaf::AafObject* mob : file.mobs()) {
        const aaf::AafProperty* id = mob->property(aaf::pid::mob_mob_id);
        if (!id)
            continue;
        if (const aaf::AafObject* descriptor = aaf::essence_descriptor(file, *mob))
            formats[aaf::hex_string(id->data)] = format_of(*descriptor);
    }

    // The index counts skipped entries too, so a file's number is its position in the list and
    // does not depend on which others were written.
    for (std::size_t index = 0; index < file.essence_data.size(); ++index) {
        const std::string storage(file.essence_data[index]);
        const aaf::AafObject* object = file.object(storage);
        if (!object)
            continue;
        const aaf::AafProperty* id_property = object->property(aaf::pid::essence_data_mob_id);
        if (!id_property)
            continue;
        const std::string id = aaf::hex_string(id_property->data);
        // A bumped id that is none differs from every text, so an id too short to bump passes the
        // filter only when it is equal.
        if (only_id && id != *only_id && bump_hex_suffix(id, 2) != *only_id &&
            bump_hex_suffix(id, -2) != *only_id)
            continue;
        auto stream = cfb->open_stream(storage + "/Data-2702");
        if (!stream)
            continue;
        if (stream->len() == 0)
            continue;
        // The buffer holds at most 1 MiB, or the whole stream when that is shorter.
        std::vector<std::uint8_t> buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(stream->len(), 1 << 20)));
        auto first = read_full(*stream, buffer, storage);
        if (!first)
            return first.error();
        if (*first == 0)
            continue;
        const std::span<const std::uint8_t> head(buffer.data(), *first);
        std::vector<std::uint8_t> rest_buffer(buffer.size());

        char number[24];
        std::snprintf(number, sizeof number, "%03zu", index);
        const auto path =
            out_dir / ("essence_" + std::string(number) + "_" + id.substr(0, 32) + ".wav");
        Result<void> written;
        if (begins_with(head, "RIFF") || begins_with(head, "FORM")) {
            written = write_essence(path, {}, head, *stream, rest_buffer, storage);
        } else {
            const auto it = formats.find(id);
            const auto header =
                wav_header(it == formats.end() ? PcmFormat{} : it->second, stream->len());
            written = write_essence(path, header, head, *stream, rest_buffer, storage);
        }
        if (!written)
            return written.error();
        const std::string text = path.string();
        map[id] = text;
        // An id ending in 00000010 is also filed under 00000012 and 0000000e; an id that cannot be
        // bumped gets no neighbours.
        for (const std::int32_t step : {2, -2})
            if (auto neighbour = bump_hex_suffix(id, step))
                map[*neighbour] = text;
    }
    return map;
}

} // namespace weaver::essence
