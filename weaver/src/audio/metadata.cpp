/*
 * Walks the chunks of a RIFF/WAVE file and gathers a few texts into one map. read_audio_metadata
 * opens and checks the file, then steps from chunk header to chunk header, handing iXML data to
 * ixml_element and the start of a bext chunk to bext. Both write into the same map, so where they
 * set the same key, the chunk later in the file wins. Damage or an early end stops the walk and
 * keeps what was gathered.
 */
#include "audio/metadata.hpp"

#include "common/little_endian.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace weaver::audio {
namespace {

// An iXML chunk larger than this is skipped rather than read into memory.
constexpr std::uint32_t max_ixml_size = 16u << 20;

using common::is_valid_utf8;
using common::trim;

constexpr std::string_view blanks = common::ascii_white_space;

// The NUL padding has to go first: "Dawn \0\0" becomes "Dawn " and then "Dawn", whereas blanks
// behind the text are out of reach while NULs follow them. The explicit length 1 is needed because
// a plain "\0" literal would make an empty view.
std::string strip_nul_then_blanks(std::string_view s) {
    return std::string(trim(trim(s, std::string_view("\0", 1)), blanks));
}

// A plain text search, not an XML parser: it takes the first exact opening tag and the first
// closing tag after it, so a tag with attributes is not found and entities stay encoded. An empty
// element stores an empty value.
void ixml_element(std::string_view xml, const std::string& name,
                  std::map<std::string, std::string>& out) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    const auto start = xml.find(open);
    if (start == std::string_view::npos)
        return;
    const auto value_at = start + open.size();
    const auto end = xml.find(close, value_at);
    if (end == std::string_view::npos)
        return;
    out[name] = std::string(trim(xml.substr(value_at, end - value_at), blanks));
}

// The description is the first 256 bytes and the originator the next 32, each checked for length
// and UTF-8 separately. A 260-byte chunk can thus still give a description, and a bad description
// does not cost the originator.
void bext(const std::vector<char>& data, std::map<std::string, std::string>& out) {
    if (data.size() >= 256) {
        const std::string_view field(data.data(), 256);
        if (is_valid_utf8(field)) {
            const std::string description = strip_nul_then_blanks(field);
            if (!description.empty()) {
                std::size_t pos = 0;
                // The last line has no newline, so nl becomes the size and pos ends one past it,
                // which stops the loop. "zSCENE=5\nzTAKE=2" has 16 characters: pos goes 0, 9, 17.
                while (pos <= description.size()) {
                    auto nl = description.find('\n', pos);
                    if (nl == std::string::npos)
                        nl = description.size();
                    const std::string_view line =
                        trim(std::string_view(description).substr(pos, nl - pos), blanks);
                    pos = nl + 1;
                    auto value_after = [&](std::string_view prefix) -> std::optional<std::string> {
                        if (line.substr(0, prefix.size()) == prefix)
                            return std::string(line.substr(prefix.size()));
                        return std::nullopt;
                    };
                    // The "z" and "s" spellings feed the same keys, so the later line wins when a
                    // description holds both.
                    if (auto v = value_after("zSCENE="))
                        out["SCENE"] = *v;
                    else if (auto v2 = value_after("zTAKE="))
                        out["TAKE"] = *v2;
                    else if (auto v3 = value_after("sSCENE="))
                        out["SCENE"] = *v3;
                    else if (auto v4 = value_after("sTAKE="))
                        out["TAKE"] = *v4;
                }
                out["bext_description"] = description;
            }
        }
    }
    if (data.size() >= 288) {
        const std::string_view field(data.data() + 256, 32);
        if (is_valid_utf8(field)) {
            std::string originator = strip_nul_then_blanks(field);
            if (!originator.empty())
                out["originator"] = std::move(originator);
        }
    }
}

// Reads exactly `size` bytes at `offset`; false when the file ends first or cannot be read.
bool read_at(int fd, std::uint64_t offset, char* out, std::size_t size) {
    while (size > 0) {
        // pread may deliver less than asked, so the loop continues from where it stopped; 0 means
        // the end of the file.
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

} // namespace

Result<std::map<std::string, std::string>> read_audio_metadata(const std::string& path) {
    // Without blocking: a FIFO or a device under a .wav name must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Error::from_errno(errno);
    const Closer closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Error::from_errno(errno);
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the path is replaced meanwhile.
    if (!S_ISREG(st.st_mode))
        return Error::invalid_path("Not a regular file: " + path);
    const auto file_size = static_cast<std::uint64_t>(st.st_size);

    std::map<std::string, std::string> out;
    char header[12];
    if (!read_at(fd, 0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return out;
    std::uint64_t pos = 12;
    char chunk[8];
    while (read_at(fd, pos, chunk, 8)) {
        pos += 8;
        const std::string_view id(chunk, 4);
        const std::uint32_t size = common::le32(chunk + 4);
        // A size field is never trusted beyond what the file holds: a chunk that claims more
        // is truncated, which ends the reading before anything is allocated for it.
        const std::uint64_t remaining = file_size > pos ? file_size - pos : 0;
        // An iXML chunk over the limit matches neither branch and is stepped over like an unknown
        // chunk.
        if (id == "iXML" && size <= max_ixml_size) {
            if (size > remaining)
                break;
            std::vector<char> data(size);
            if (!read_at(fd, pos, data.data(), size))
                break;
            const std::string_view xml(data.data(), data.size());
            if (is_valid_utf8(xml))
                for (const char* name : {"SCENE", "TAKE", "TAPE"})
                    ixml_element(xml, name, out);
        } else if (id == "bext") {
            // bext looks at no more than 288 bytes, so a long chunk is not read whole. Only this
            // head must fit in the file, not the full claimed size.
            const auto head = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 1024));
            if (head > remaining)
                break;
            std::vector<char> data(head);
            if (!read_at(fd, pos, data.data(), head))
                break;
            bext(data, out);
        }
        // Chunks are padded to an even length: size 5 advances by 6. The sum is 64-bit, so the
        // largest 32-bit size cannot wrap around and send the walk backwards.
        pos += std::uint64_t{size} + size % 2;
    }
    return out;
}

} // namespace weaver::audio
