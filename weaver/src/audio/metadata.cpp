#include "audio/metadata.hpp"

#include "common/little_endian.hpp"
#include "common/text.hpp"
#include "common/utf8.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace weaver::audio {
namespace {

// An iXML chunk larger than this is skipped rather than read into memory.
constexpr std::uint32_t max_ixml_size = 16u << 20;

using common::is_valid_utf8;
using common::trim;

constexpr std::string_view blanks = common::ascii_white_space;

std::string strip_nul_then_blanks(std::string_view s) {
    return std::string(trim(trim(s, std::string_view("\0", 1)), blanks));
}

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

void bext(const std::vector<char>& data, std::map<std::string, std::string>& out) {
    if (data.size() >= 256) {
        const std::string_view field(data.data(), 256);
        if (is_valid_utf8(field)) {
            const std::string description = strip_nul_then_blanks(field);
            if (!description.empty()) {
                std::size_t pos = 0;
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

} // namespace

Result<std::map<std::string, std::string>> read_audio_metadata(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error(std::strerror(errno ? errno : ENOENT));
    std::map<std::string, std::string> out;
    char header[12];
    if (!in.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return out;
    char chunk[8];
    while (in.read(chunk, 8)) {
        const std::string_view id(chunk, 4);
        const std::uint32_t size = common::le32(chunk + 4);
        const std::streamoff padding = size % 2;
        if (id == "iXML" && size <= max_ixml_size) {
            std::vector<char> data(size);
            if (!in.read(data.data(), size))
                break;
            in.seekg(padding, std::ios::cur);
            const std::string_view xml(data.data(), data.size());
            if (is_valid_utf8(xml))
                for (const char* name : {"SCENE", "TAKE", "TAPE"})
                    ixml_element(xml, name, out);
        } else if (id == "bext") {
            const std::uint32_t head = std::min<std::uint32_t>(size, 1024);
            std::vector<char> data(head);
            if (!in.read(data.data(), head))
                break;
            bext(data, out);
            in.seekg(static_cast<std::streamoff>(size - head) + padding, std::ios::cur);
        } else {
            in.seekg(static_cast<std::streamoff>(size) + padding, std::ios::cur);
        }
        if (!in)
            break;
    }
    return out;
}

} // namespace weaver::audio
