// The metadata of a mob, as its clips carry it: names to values, in name order.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weaver::aaf {

// Read-only once made. Every name and value lies in one block of text: a session holds one of
// these per mob, and a map would cost an allocation per entry and per long string.
class ClipMetadata {
public:
    using value_type = std::pair<std::string_view, std::string_view>;
    using const_iterator = std::vector<value_type>::const_iterator;

    ClipMetadata() = default;
    explicit ClipMetadata(const std::map<std::string, std::string>& entries);
    // Entries in any order; a later one with the same name replaces an earlier one.
    ClipMetadata(std::initializer_list<value_type> entries);
    // Moves keep the text where it is, and with it the views; copies would not.
    ClipMetadata(ClipMetadata&&) noexcept = default;
    ClipMetadata& operator=(ClipMetadata&&) noexcept = default;
    ClipMetadata(const ClipMetadata&) = delete;
    ClipMetadata& operator=(const ClipMetadata&) = delete;

    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const_iterator find(std::string_view name) const;
    std::map<std::string, std::string> to_map() const;

private:
    std::unique_ptr<char[]> text_;
    std::vector<value_type> entries_; // views of text_, by name
};

} // namespace weaver::aaf
