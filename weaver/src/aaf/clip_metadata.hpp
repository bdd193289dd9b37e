// The metadata of a mob, as its clips carry it: names to values, in name order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace weaver::aaf {

// Read-only once made. The entries lie in one block: the lengths of each name and value, then
// their text, one after another. A session holds one of these per mob, and a map would cost an
// allocation per entry and per long string.
class ClipMetadata {
    struct Lengths {
        std::uint32_t name;
        std::uint32_t value;
    };

public:
    using value_type = std::pair<std::string_view, std::string_view>;

    // Steps through the block; an entry is read as a name and a value when asked for.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ClipMetadata::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = value_type;

        // Lets `it->second` read as it would from a map's iterator.
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };

        const_iterator() = default;
        value_type operator*() const {
            return {{text_, lengths_->name}, {text_ + lengths_->name, lengths_->value}};
        }
        Arrow operator->() const { return {**this}; }
        const_iterator& operator++() {
            text_ += lengths_->name + lengths_->value;
            ++lengths_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.lengths_ == b.lengths_;
        }

    private:
        friend class ClipMetadata;
        const_iterator(const Lengths* lengths, const char* text) : lengths_(lengths), text_(text) {}
        const Lengths* lengths_ = nullptr;
        const char* text_ = nullptr;
    };

    ClipMetadata() = default;
    explicit ClipMetadata(const std::map<std::string, std::string>& entries);
    // Entries in any order; a later one with the same name replaces an earlier one.
    ClipMetadata(std::initializer_list<value_type> entries);
    // What is moved from is left empty; the text stays where it is.
    ClipMetadata(ClipMetadata&& other) noexcept
        : block_(std::move(other.block_)), size_(std::exchange(other.size_, 0)) {}
    ClipMetadata& operator=(ClipMetadata&& other) noexcept {
        block_ = std::move(other.block_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    const_iterator begin() const { return {lengths(), text()}; }
    const_iterator end() const { return {lengths() + size_, nullptr}; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The entry of that name, or end().
    const_iterator find(std::string_view name) const;
    std::map<std::string, std::string> to_map() const;

private:
    const Lengths* lengths() const { return block_.get(); }
    const char* text() const { return reinterpret_cast<const char*>(block_.get() + size_); }

    // The lengths of the entries, then the text in the room after them.
    std::unique_ptr<Lengths[]> block_;
    std::size_t size_ = 0;
};

} // namespace weaver::aaf
