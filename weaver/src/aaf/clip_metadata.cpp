/*
 * Packs names and values into one block and reads them back as views. The constructor that takes a
 * map fills the block; the one that takes a list goes through a map first, for order and unique
 * names. Lookup and copying out walk the block with its iterator, whose views last as long as the
 * block.
 */
#include "aaf/clip_metadata.hpp"

#include <algorithm>

namespace weaver::aaf {

ClipMetadata::ClipMetadata(const std::map<std::string, std::string>& entries)
    : size_(entries.size()) {
    std::size_t text = 0;
    for (const auto& [name, value] : entries)
        text += name.size() + value.size();
    // Rounds the text up to whole Lengths of 8 bytes: 10 bytes of text take (10 + 7) / 8 = 2
    // elements more.
    block_ = std::make_unique_for_overwrite<Lengths[]>(size_ + (text + sizeof(Lengths) - 1) /
                                                                   sizeof(Lengths));
    Lengths* lengths = block_.get();
    char* at = reinterpret_cast<char*>(block_.get() + size_);
    for (const auto& [name, value] : entries) {
        *lengths++ = {static_cast<std::uint32_t>(name.size()),
                      static_cast<std::uint32_t>(value.size())};
        at = std::copy(name.begin(), name.end(), at);
        at = std::copy(value.begin(), value.end(), at);
    }
}

ClipMetadata::ClipMetadata(std::initializer_list<value_type> entries) {
    std::map<std::string, std::string> sorted;
    for (const auto& [name, value] : entries)
        sorted.insert_or_assign(std::string(name), std::string(value));
    *this = ClipMetadata(sorted);
}

ClipMetadata::const_iterator ClipMetadata::find(std::string_view name) const {
    // A mob has a handful of entries.
    for (auto it = begin(); it != end(); ++it)
        if ((*it).first == name)
            return it;
    return end();
}

std::map<std::string, std::string> ClipMetadata::to_map() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : *this)
        out.emplace_hint(out.end(), name, value);
    return out;
}

} // namespace weaver::aaf
