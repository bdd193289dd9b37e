#include "aaf/clip_metadata.hpp"

#include <algorithm>
#include <cstring>

namespace weaver::aaf {

ClipMetadata::ClipMetadata(const std::map<std::string, std::string>& entries) {
    std::size_t length = 0;
    for (const auto& [name, value] : entries)
        length += name.size() + value.size();
    text_ = std::make_unique_for_overwrite<char[]>(length);
    entries_.reserve(entries.size());
    char* at = text_.get();
    auto keep = [&](const std::string& s) {
        // An empty string has no bytes to copy (and memcpy must not be given a null source).
        if (!s.empty())
            std::memcpy(at, s.data(), s.size());
        const std::string_view kept(at, s.size());
        at += s.size();
        return kept;
    };
    for (const auto& [name, value] : entries) {
        const std::string_view kept_name = keep(name);
        entries_.emplace_back(kept_name, keep(value));
    }
}

ClipMetadata::ClipMetadata(std::initializer_list<value_type> entries) {
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : entries)
        sorted.insert_or_assign(std::string(name), std::string(value));
    *this = ClipMetadata(sorted);
}

ClipMetadata::const_iterator ClipMetadata::find(std::string_view name) const {
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), name,
                         [](const value_type& e, std::string_view n) { return e.first < n; });
    return it != entries_.end() && it->first == name ? it : entries_.end();
}

std::map<std::string, std::string> ClipMetadata::to_map() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : entries_)
        out.emplace_hint(out.end(), name, value);
    return out;
}

} // namespace weaver::aaf
