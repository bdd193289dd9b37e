// The AAF object store: every object of an AAF file (a storage with a "properties" stream)
// loaded into memory with its properties, and read-only accessors over it.
#pragma once

#include "error.hpp"
#include "numeric.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vellum {
class CompoundFile;
}

namespace weaver::aaf {

enum class DataKind : std::uint8_t { Sound = 0, Picture = 1, Timecode = 2, Other = 3 };

// Storages nest no deeper than this in real files (a dozen levels); a deeper file is damaged.
inline constexpr std::size_t max_storage_depth = 256;

// Bytes kept for as long as their owner lives, in blocks that never move: views of what it
// keeps stay valid when the owner is moved. Many small values share one allocation.
class ByteStore {
public:
    ByteStore() = default;
    // A store moved from is empty, and fills blocks of its own when used again.
    ByteStore(ByteStore&& other) noexcept
        : blocks_(std::move(other.blocks_)), free_(std::exchange(other.free_, nullptr)),
          left_(std::exchange(other.left_, 0)) {
        other.blocks_.clear();
    }
    ByteStore& operator=(ByteStore&& other) noexcept {
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        free_ = std::exchange(other.free_, nullptr);
        left_ = std::exchange(other.left_, 0);
        return *this;
    }

    std::span<const std::uint8_t> keep(std::span<const std::uint8_t> bytes);
    std::string_view keep(std::string_view text);

private:
    static constexpr std::size_t block_size = 64 * 1024;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint8_t* free_ = nullptr; // the unused end of the current block
    std::size_t left_ = 0;
};

// How a property's value is stored (the stored form of its entry in the property table).
namespace stored_form {
inline constexpr std::uint16_t data = 0x82;
inline constexpr std::uint16_t strong_reference = 0x22;
inline constexpr std::uint16_t strong_reference_vector = 0x32;
} // namespace stored_form

struct AafProperty {
    std::uint16_t pid = 0;
    std::uint16_t stored_form = 0; // kept as stored; 0x32 is a strong-reference vector
    // The value as stored: a view of bytes that the object's store keeps (see AafFile::keep),
    // or that the caller of parse_properties does.
    std::span<const std::uint8_t> data;
};

// An object's properties by identifier. Objects hold a handful each, and a file holds hundreds
// of thousands of objects: a sorted array costs a fraction of a hash map's memory and time, and
// its count and room fit where a vector keeps a third pointer.
class PropertyMap {
public:
    using value_type = AafProperty;
    using const_iterator = const value_type*;

    PropertyMap() = default;
    PropertyMap(const PropertyMap& other);
    PropertyMap& operator=(const PropertyMap& other);
    // What is moved from is left empty.
    PropertyMap(PropertyMap&& other) noexcept
        : items_(std::move(other.items_)), size_(std::exchange(other.size_, 0)),
          room_(std::exchange(other.room_, 0)) {}
    PropertyMap& operator=(PropertyMap&& other) noexcept {
        items_ = std::move(other.items_);
        size_ = std::exchange(other.size_, 0);
        room_ = std::exchange(other.room_, 0);
        return *this;
    }

    // The property with this identifier, added empty when there is none.
    AafProperty& operator[](std::uint16_t pid);
    const_iterator find(std::uint16_t pid) const;
    // Throws std::out_of_range when there is no such property.
    const AafProperty& at(std::uint16_t pid) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void reserve(std::size_t n);
    const_iterator begin() const { return items_.get(); }
    const_iterator end() const { return items_.get() + size_; }
    // Points every value that views `from` at the same bytes of `to`, a copy of `from`.
    void move_values(std::span<const std::uint8_t> from, std::span<const std::uint8_t> to);

private:
    std::unique_ptr<value_type[]> items_; // by identifier
    std::uint32_t size_ = 0;
    std::uint32_t room_ = 0;
};

// The kind of a storage from its name (the last path component): a fixed name, or a view of
// that name when no rule matches.
std::string_view storage_kind(std::string_view storage_path);

struct AafObject {
    // Storage path, "" for the root storage: a view of the path its store keeps.
    std::string_view path;
    PropertyMap properties;
    std::array<std::uint8_t, 16> class_id{}; // UUID byte order; all zero when unknown

    const AafProperty* property(std::uint16_t pid) const;
    bool has(std::uint16_t pid) const { return property(pid) != nullptr; }
    // Little-endian value of up to the first four bytes; absent without the property.
    std::optional<std::uint32_t> uint(std::uint16_t pid) const;
    // A signed position or length: 64-bit from 8 or more bytes, sign-extended 32-bit from 4
    // to 7 bytes, 0 from fewer; absent without the property.
    std::optional<std::int64_t> int64(std::uint16_t pid) const;
    // Numerator / denominator of an 8-byte rational (the numerator when the denominator is 0).
    std::optional<double> rational(std::uint16_t pid) const;
    // The same 8-byte rational as stored; {0, 1} when shorter.
    std::optional<Rational> exact_rational(std::uint16_t pid) const;
    DataKind data_kind() const;
    // Byte 6 of the class identifier, which tells the object's class apart.
    std::uint8_t class_code() const { return class_id[6]; }
    // Classification of the storage's name; worked out when asked, as few ask.
    std::string_view kind() const { return storage_kind(path); }
};

class AafFile {
public:
    AafFile() = default;
    AafFile(AafFile&&) = default;
    AafFile& operator=(AafFile&&) = default;
    AafFile(const AafFile&) = delete;
    AafFile& operator=(const AafFile&) = delete;

    static Result<AafFile> open(std::string_view path);
    static Result<AafFile> open_path(const std::filesystem::path& path);
    // Consumes the compound file; it is closed when loading ends, whatever the outcome.
    static Result<AafFile> load_objects(vellum::CompoundFile file);

    // Every path below is a view of a path the store keeps once; the store is move-only, and
    // moving it keeps every view valid.
    // Storage paths of the mobs, in ascending element index.
    std::vector<std::string_view> mob_paths;
    // Storage paths of the essence data objects, in walk order.
    std::vector<std::string_view> essence_data;
    // Local property identifier -> name from the meta dictionary.
    std::unordered_map<std::uint16_t, std::string> property_names;

    // Every object, in walk order.
    const std::deque<AafObject>& objects() const { return objects_; }
    const AafObject* object(std::string_view path) const;
    AafObject* object(std::string_view path);
    // The objects directly inside the storage at `path`, in walk order. A storage without
    // properties is no object, but its contents are listed under it all the same.
    std::vector<const AafObject*> contents(std::string_view path) const;
    // Children of `parent` held by the property named `property` (storages named after it,
    // see names_property), in the order of the parent's reference vector when it has a
    // usable one, else by element index.
    std::vector<const AafObject*> children(std::string_view parent,
                                           std::string_view property) const;
    // The child of `parent` held by the property named `property`.
    const AafObject* child(std::string_view parent, std::string_view property) const;
    std::vector<const AafObject*> child_segments(std::string_view path) const;
    std::vector<const AafObject*> tagged_values(std::string_view path) const;
    std::vector<const AafObject*> mobs() const;
    const AafObject* header() const { return object("/Header-2"); }

    // Building a store, from a file or by hand: add the objects, then index them once (or
    // after each addition, for a small store). A later object at the path of an earlier one
    // replaces it in its place. Until indexed, lookups do not see what was added.
    AafObject& add_object(std::string_view path);
    void index();
    // A copy of `bytes` that the store keeps, for the values of its objects' properties.
    std::span<const std::uint8_t> keep(std::span<const std::uint8_t> bytes) {
        return bytes_.keep(bytes);
    }

private:
    // The objects directly inside one storage: a run of `contents_`.
    struct Contents {
        std::string_view storage;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    std::span<const std::uint32_t> content_ids(std::string_view path) const;

    // A deque, so that an object stays where it is while others are added.
    std::deque<AafObject> objects_;
    std::vector<std::uint32_t> by_path_;  // object numbers in path order
    std::vector<Contents> storages_;      // by storage path
    std::vector<std::uint32_t> contents_; // object numbers, each storage's in walk order
    ByteStore bytes_;                     // paths and property values
};

// Value decoders.
std::string hex_string(std::span<const std::uint8_t> bytes);
std::string utf16_to_string(std::span<const std::uint8_t> bytes);
std::int32_t storage_index(std::string_view text);
std::vector<std::uint32_t> read_u32_array(std::span<const std::uint8_t> value, std::size_t first,
                                          std::size_t end);

// Text of a UTF-16 property; empty when absent.
std::string text_of(const AafObject& object, std::uint16_t pid);

// Whether a storage name (the last path component) is that of an object held by the property
// named `property`: "Name-pid", "Name-pid{index}", or for names longer than 16 characters the
// shortened form that writers use within the 31-character limit of compound-file names (the
// first 8 characters, "-", the last 7). Compared whole, never by part.
bool names_property(std::string_view storage_name, std::string_view property);
// The properties of one "properties" stream, their values views of `stream`; a stream that
// does not hold a well-formed little-endian property table is damaged input.
Result<PropertyMap> parse_properties(std::span<const std::uint8_t> stream);

} // namespace weaver::aaf
