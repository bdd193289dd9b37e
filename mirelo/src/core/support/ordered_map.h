#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace mirelo {

// A small map that keeps its keys in insertion order. Settings are read and written in
// the order the user made them (and several look-ups walk "in the map's order"), and the
// maps are a handful of entries, so a linear search is the right tool.
template <class K, class V> class OrderedMap {
public:
    using Entry = std::pair<K, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& [key, value] : entries)
            set(key, value);
    }

    const V* find(const K& key) const {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.first == key; });
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    // Replaces the value of a present key in place, else appends the key.
    void set(const K& key, V value) {
        for (auto& entry : entries_) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
        entries_.emplace_back(key, std::move(value));
    }
    void remove(const K& key) {
        std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    friend bool operator==(const OrderedMap&, const OrderedMap&) = default;

private:
    std::vector<Entry> entries_;
};

} // namespace mirelo
