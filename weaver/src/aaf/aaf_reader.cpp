/*
 * Loads a compound file into a flat list of objects named by storage path, and answers lookups on
 * that list. Opening checks the file, then walks its entries: each stream called properties
 * becomes one object whose table is parsed and whose values are copied into the file's ByteStore.
 * Paths and values are views into that store and depend on it staying alive. Indexing then sorts
 * object numbers by path and groups them by the storage that holds them, and the lookups search
 * those two tables. An object added later is not found until index runs again.
 */
#include "aaf/aaf_reader.hpp"

#include "common/little_endian.hpp"

#include "aaf/pid.hpp"
#include "numeric.hpp"

#include "vellum/compound_file.hpp"
#include "vellum/names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace weaver::aaf {
namespace {

using common::le16;
using common::le32;

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}
// A string shorter than the prefix gives a shorter substr, which compares unequal, so no length
// check is needed.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::string_view last_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A hexadecimal number with an optional sign; absent when malformed or beyond [min, max].
std::optional<std::int64_t> parse_hex(std::string_view s, bool allow_minus, std::int64_t min,
                                      std::int64_t max) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + d;
        // The extra one lets the magnitude of a negative minimum through. With 32-bit bounds,
        // -80000000 accumulates 2147483648, which equals max + 1, and fits once negated; the same
        // digits without the minus fail the range check below.
        if (value > max + 1) // keeps the accumulator small; the exact bounds follow
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

Error os_error(std::string message, int code) {
    return Error::from_errno(code).context(std::move(message));
}

// A storage name without its element index: Slots-4403{0} gives Slots-4403.
std::string_view without_index(std::string_view name) {
    // A name without a brace comes back whole, because find then gives npos and substr takes
    // everything.
    return name.substr(0, name.find('{'));
}

// The PID of the property that owns a child storage such as Slots-4403{0}.
std::optional<std::uint16_t> owning_pid(std::string_view name) {
    // Only a name with an element index gives a PID. Slots-4403{0} is cut at the brace, then the
    // digits after the last dash are read as hexadecimal, giving 0x4403.
    const auto brace = name.find('{');
    if (brace == std::string_view::npos)
        return std::nullopt;
    name = name.substr(0, brace);
    const auto dash = name.rfind('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto value = parse_hex(name.substr(dash + 1), false, 0, 0xFFFF);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// A child that matched a property name, with its path at hand for the ordering in children. The
// path is a view of the object's own.
struct Candidate {
    std::string_view path;
    const AafObject* object;
};

} // namespace

// Two lowercase digits for each byte, high half first: the bytes 10 and 255 give 0aff.
std::string hex_string(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string utf16_to_string(std::span<const std::uint8_t> bytes) {
    // Little-endian units up to the first NUL; the compound-file library's decoder turns them
    // into UTF-8, lone surrogates into U+FFFD.
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Needs two bytes for a unit, so an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = le16(&bytes[i]);
        if (u == 0)
            break;
        units.push_back(u);
    }
    return vellum::to_utf8(units);
}

// Reads the signed hexadecimal number in the last braces: {1a} gives 26 and {-1} gives -1. Missing
// braces or a malformed number give 0, so such a name sorts together with element 0.
std::int32_t storage_index(std::string_view text) {
    const auto open = text.rfind('{');
    const auto close = text.rfind('}');
    if (open == std::string_view::npos || close == std::string_view::npos || open >= close)
        return 0;
    const auto value =
        parse_hex(text.substr(open + 1, close - open - 1), true, INT32_MIN, INT32_MAX);
    return value ? static_cast<std::int32_t>(*value) : 0;
}

std::vector<std::uint32_t> read_u32_array(std::span<const std::uint8_t> value, std::size_t first,
                                          std::size_t end) {
    std::vector<std::uint32_t> out;
    // Element i starts at byte 4 + 4 * i, after a four-byte head. A value that ends early shortens
    // the result instead of failing: element 2 needs 16 bytes to be read.
    for (std::size_t i = first; i < end && 4 + 4 * i + 4 <= value.size(); ++i)
        out.push_back(le32(&value[4 + 4 * i]));
    return out;
}

// Matches the last path component, without its index, against the prefixes below. A name that fits
// none is returned itself, so the result may be a view into storage_path and must not outlive it.
std::string_view storage_kind(std::string_view storage_path) {
    std::string_view name = last_component(storage_path);
    if (const auto brace = name.find('{'); brace != std::string_view::npos)
        name = name.substr(0, brace);
    static constexpr std::pair<std::string_view, std::string_view> rules[] = {
        {"Header", "Header"},
        {"Content", "ContentStorage"},
        {"Dictionary", "Dictionary"},
        {"Mobs-", "Mob"},
        {"Slots-", "MobSlot"},
        {"Segment-", "Segment"},
        {"Components-", "Component"},
        {"EssenceDesc", "EssenceDescriptor"},
        {"EssenceData-", "EssenceData"},
        {"Locator-", "Locator"},
        {"OperationGroup", "OperationGroup"},
        {"OperationDefinition", "OperationDefinition"},
        {"InputSegments", "InputSegment"},
        {"TaggedVa", "TaggedValue"},
        {"MobAttributeList", "MobAttributeList"},
        {"IdentificationList", "IdentificationList"},
        {"Timeline", "TaggedValue"},
    };
    for (const auto& [prefix, kind] : rules)
        if (starts_with(name, prefix))
            return kind;
    return name;
}

// Compares the part before the last dash, which separates the name from its PID: Slots-4403{0}
// answers to Slots. A name without a dash matches nothing.
bool names_property(std::string_view storage_name, std::string_view property) {
    std::string_view part = without_index(storage_name);
    const auto dash = part.rfind('-');
    if (dash == std::string_view::npos)
        return false;
    part = part.substr(0, dash);
    if (part == property)
        return true;
    // A property name longer than 16 characters may be stored shortened to its first eight, a dash
    // and its last seven. TaggedValueAttributeList is then TaggedVa-uteList, which is why the PID
    // has to be cut at the last dash and not the first.
    return property.size() > 16 && part.size() == 16 && part[8] == '-' &&
           part.substr(0, 8) == property.substr(0, 8) &&
           part.substr(9) == property.substr(property.size() - 7);
}

// Copies the bytes into a heap block and returns a view of the copy. Blocks are held by pointer
// and are not resized, so adding more leaves earlier views valid. Empty input takes no room and
// gives an empty view.
std::span<const std::uint8_t> ByteStore::keep(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return {};
    std::uint8_t* at = nullptr;
    if (bytes.size() > block_size / 4) {
        // A large value gets a block of its own, and leaves the current one to small ones.
        blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size()));
        at = blocks_.back().get();
    } else {
        // The tail of the old block is given up when a value does not fit. Values on this branch
        // are at most a quarter of a block, so the tail lost is smaller than that.
        if (bytes.size() > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(block_size));
            free_ = blocks_.back().get();
            left_ = block_size;
        }
        at = free_;
        free_ += bytes.size();
        left_ -= bytes.size();
    }
    std::memcpy(at, bytes.data(), bytes.size());
    return {at, bytes.size()};
}

// Shares the blocks with the byte values. The copy has no terminating NUL, so its length must
// travel with it.
std::string_view ByteStore::keep(std::string_view text) {
    const auto kept =
        keep(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return {reinterpret_cast<const char*>(kept.data()), kept.size()};
}

PropertyMap::PropertyMap(const PropertyMap& other) {
    *this = other;
}

// Duplicates the entries but not the bytes they view, so the copy depends on the same ByteStore as
// the source. Spare room is not copied.
PropertyMap& PropertyMap::operator=(const PropertyMap& other) {
    if (this != &other) {
        items_ = std::make_unique<value_type[]>(other.size_);
        std::copy(other.begin(), other.end(), items_.get());
        size_ = room_ = other.size_;
    }
    return *this;
}

// Only grows. The entries move to a new array, so pointers, references and iterators into the map
// are invalid afterwards.
void PropertyMap::reserve(std::size_t n) {
    if (n <= room_)
        return;
    auto items = std::make_unique<value_type[]>(n);
    std::move(begin(), end(), items.get());
    items_ = std::move(items);
    room_ = static_cast<std::uint32_t>(n);
}

// Returns the entry for pid, inserting an empty one where needed. The entries stay sorted by pid,
// which the binary searches here and in find rely on.
AafProperty& PropertyMap::operator[](std::uint16_t pid) {
    AafProperty* first = items_.get();
    AafProperty* it =
        std::lower_bound(first, first + size_, pid,
                         [](const value_type& item, std::uint16_t id) { return item.pid < id; });
    if (it != first + size_ && it->pid == pid)
        return *it;
    // Kept as an index because reserve may replace the array that it points into.
    const auto at = static_cast<std::size_t>(it - first);
    // Room grows to 4, then 8, then 16, unless the caller reserved enough beforehand, as
    // parse_properties does.
    if (size_ == room_)
        reserve(std::max<std::size_t>(4, std::size_t{room_} * 2));
    first = items_.get();
    // Moves from the back, since the ranges overlap and a forward move would overwrite entries not
    // yet shifted. The slot at size_ exists because of the reserve above.
    std::move_backward(first + at, first + size_, first + size_ + 1);
    first[at] = AafProperty{pid, 0, {}};
    ++size_;
    return first[at];
}

PropertyMap::const_iterator PropertyMap::find(std::uint16_t pid) const {
    const auto it =
        std::lower_bound(begin(), end(), pid,
                         [](const value_type& item, std::uint16_t id) { return item.pid < id; });
    return it != end() && it->pid == pid ? it : end();
}

// For callers that take the property as given: a missing one throws, where find returns end().
const AafProperty& PropertyMap::at(std::uint16_t pid) const {
    const auto it = find(pid);
    if (it == end())
        throw std::out_of_range("no such property");
    return *it;
}

// Points each value that lies wholly inside from at the same offset in to, so to must hold a copy
// at least as long. An empty value is left as it was, so only its size means anything afterwards.
void PropertyMap::move_values(std::span<const std::uint8_t> from,
                              std::span<const std::uint8_t> to) {
    for (AafProperty& p : std::span(items_.get(), size_))
        if (!p.data.empty() && p.data.data() >= from.data() &&
            p.data.data() + p.data.size() <= from.data() + from.size())
            p.data =
                to.subspan(static_cast<std::size_t>(p.data.data() - from.data()), p.data.size());
}

// The table has a four-byte head with the entry count at byte 2, then six bytes per entry for PID,
// stored form and length, then the values back to back. The result views s, so the caller must
// keep s alive or call move_values.
Result<PropertyMap> parse_properties(std::span<const std::uint8_t> s) {
    // The byte-order marker of a little-endian table; the only order AAF files are written in.
    static constexpr std::uint8_t little_endian = 0x4C;
    PropertyMap props;
    if (s.size() < 4)
        return Error::bad_input(
            fmt::format("property table of {} bytes is shorter than its header", s.size()));
    if (s[0] != little_endian)
        return Error::bad_input(
            fmt::format("property table has byte-order marker 0x{:02x}, not 0x4c", s[0]));
    const std::size_t n = le16(&s[2]);
    if (s.size() < 4 + 6 * n)
        return Error::bad_input(
            fmt::format("property table of {} entries does not fit its {} bytes", n, s.size()));
    // Entries carry lengths but no offsets, so each value's place is the running sum of the
    // lengths before it. With two entries the first value starts at byte 16.
    std::size_t value_at = 4 + 6 * n;
    props.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* e = &s[4 + 6 * i];
        const std::size_t len = le16(e + 4);
        // One value that overruns refuses the whole table. With value_at at 16 and 20 bytes in
        // all, a length of 4 fits and 5 does not.
        if (value_at + len > s.size())
            return Error::bad_input(fmt::format(
                "value of property 0x{:04x} runs past the end of the property table", le16(e)));
        AafProperty p;
        p.pid = le16(e);
        p.stored_form = le16(e + 2);
        p.data = s.subspan(value_at, len);
        // When a PID occurs twice, the later entry replaces the earlier one.
        props[p.pid] = std::move(p);
        value_at += len;
    }
    return props;
}

const AafProperty* AafObject::property(std::uint16_t pid) const {
    const auto it = properties.find(pid);
    return it == properties.end() ? nullptr : &*it;
}

// Reads up to four bytes, lowest first, so narrower integers work too: the bytes 1 and 2 give 513.
// Further bytes are ignored and an empty value gives 0; only a missing property gives nothing.
std::optional<std::uint32_t> AafObject::uint(std::uint16_t pid) const {
    const AafProperty* p = property(pid);
    if (!p)
        return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, p->data.size()); ++i)
        v |= std::uint32_t(p->data[i]) << (8 * i);
    return v;
}

std::optional<std::int64_t> AafObject::int64(std::uint16_t pid) const {
    const AafProperty* p = property(pid);
    if (!p)
        return std::nullopt;
    const auto& d = p->data;
    if (d.size() >= 8)
        return static_cast<std::int64_t>(common::le64(d.data()));
    // Four to seven bytes are read as a signed 32-bit number and widened with its sign, so four
    // bytes of 0xFF give -1. A shorter value that is present gives 0.
    if (d.size() >= 4)
        return static_cast<std::int64_t>(static_cast<std::int32_t>(le32(&d[0])));
    return 0;
}

// A missing property and an empty text both give an empty string; use property to tell them apart.
std::string text_of(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = object.property(pid);
    return p ? utf16_to_string(p->data) : std::string();
}

std::optional<Rational> AafObject::exact_rational(std::uint16_t pid) const {
    const AafProperty* p = property(pid);
    if (!p)
        return std::nullopt;
    // A value too short for both halves counts as zero, with 1 below so that it can be divided. A
    // stored denominator of 0 is passed on unchanged, unlike in rational.
    if (p->data.size() < 8)
        return Rational{0, 1};
    return Rational{le32(&p->data[0]), le32(&p->data[4])};
}

// The quotient as a double: 30000 over 1001 gives about 29.97. A denominator of 0 is taken as 1,
// so the result is finite.
std::optional<double> AafObject::rational(std::uint16_t pid) const {
    const AafProperty* p = property(pid);
    if (!p)
        return std::nullopt;
    if (p->data.size() < 8)
        return 0.0;
    const std::uint32_t num = le32(&p->data[0]);
    const std::uint32_t den = le32(&p->data[4]);
    return den == 0 ? double(num) : double(num) / double(den);
}

DataKind AafObject::data_kind() const {
    if (properties.empty())
        return DataKind::Other;
    // Having both timecode properties decides the kind before the data definition is looked at, so
    // such an object counts as timecode even without one.
    if (has(pid::timecode_start) && has(pid::timecode_fps))
        return DataKind::Timecode;
    const AafProperty* p = property(pid::component_data_definition);
    if (!p)
        return DataKind::Other;
    const auto& v = p->data;
    // The checks below read up to byte 10, so anything shorter is settled here.
    if (v.size() < 11)
        return DataKind::Other;
    // SMPTE-label identifiers of the data definitions.
    if (v[5] == 1 && v[10] == 1)
        return DataKind::Timecode;
    if (v[5] == 2 && v[10] == 1)
        return DataKind::Picture;
    if (v[5] == 2 && v[10] == 2)
        return DataKind::Sound;
    if (v.size() < 21)
        return DataKind::Other;
    // Older data-definition identifiers, by their first field as stored.
    const std::uint32_t first = (std::uint32_t(v[5]) << 24) | (std::uint32_t(v[6]) << 16) |
                                (std::uint32_t(v[7]) << 8) | v[8];
    // Bytes 5 to 8 are joined with the first one highest: 3A 2B 27 B0 makes 0x3A2B27B0, which is
    // sound. An identifier not listed gives Other, so the caller gets a kind for any input.
    switch (first) {
    case 0x3A2B27B0:
    case 0xE1EBE178:
        return DataKind::Sound;
    case 0x40F00FB3:
    case 0x52F56AD6:
        return DataKind::Picture;
    default:
        return DataKind::Other;
    }
}

Result<AafFile> AafFile::open(std::string_view path) {
    return open_path(std::filesystem::path(std::string(path)));
}

Result<AafFile> AafFile::open_path(const std::filesystem::path& path) {
    // Without blocking: a FIFO or a device named as the file must not hold the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return os_error("Cannot open file: " + path.string(), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        return os_error("Cannot open file: " + path.string(), err);
    }
    // Tests the descriptor already open and not the path again, so what is checked is what is
    // read.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error::invalid_path("Not a regular file: " + path.string());
    }
    // Reads of a regular file never block; clear the flag all the same for whoever reads on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto cfb = vellum::CompoundFile::open(fd);
    if (!cfb)
        return Error("Not a valid CFB/AAF file", cfb.error());
    return load_objects(std::move(cfb).value());
}

// Builds the objects from the walk, indexes them, then collects the mob paths, the essence data
// paths and the property names. The first damaged or unreadable properties stream ends the load
// with an error that names it.
Result<AafFile> AafFile::load_objects(vellum::CompoundFile cfb) {
    static constexpr std::string_view suffix = "/properties";
    AafFile file;
    // The storages above the entry being walked: the length of each one's path and its class
    // identifier. The walk is pre-order, so a storage's parent is the last one here whose path
    // is as long as the part of its own path before its name; nothing walked is kept by path,
    // so memory follows the number of entries, not their depth.
    struct Ancestor {
        std::size_t path_length;
        std::array<std::uint8_t, 16> class_id;
    };
    std::vector<Ancestor> ancestors;
    // Drops the storages whose paths are longer than the parent's, then accepts the last one left
    // only if its length matches. For /Header/Content the parent length is 7, so storages from an
    // earlier sibling's subtree go first. The call changes the list, and the pointer holds until
    // the list changes again.
    auto parent_of = [&](std::size_t parent_length) -> const Ancestor* {
        while (!ancestors.empty() && ancestors.back().path_length > parent_length)
            ancestors.pop_back();
        return !ancestors.empty() && ancestors.back().path_length == parent_length
                   ? &ancestors.back()
                   : nullptr;
    };
    {
        // The compound file (and its directory) is let go before the store is indexed.
        const vellum::CompoundFile source = std::move(cfb);
        auto walk = source.walk();
        vellum::EntryInfo e;
        while (walk.next(e)) {
            const std::string& path = e.path;
            if (e.type != vellum::ObjectType::stream) {
                if (e.type != vellum::ObjectType::root) {
                    // The result is not needed here: the call removes storages already finished,
                    // so that the new one is pushed right after its own parent. A storage directly
                    // under the root has its slash at 0, and the root's path has length 1.
                    const std::size_t slash = path.rfind('/');
                    parent_of(slash == 0 ? 1 : slash);
                }
                // No real AAF nests a tenth as deep; a deeper one would cost memory with every
                // level of every path.
                if (ancestors.size() > max_storage_depth)
                    return Error::bad_input(
                        fmt::format("Damaged file: storages nest deeper than {} levels at {}...",
                                    max_storage_depth, path.substr(0, 160)));
                ancestors.push_back({path.size(), e.clsid});
                continue;
            }
            if (path.size() < suffix.size() ||
                std::string_view(path).substr(path.size() - suffix.size()) != suffix)
                continue;
            // The walk listed the stream: a failure to open it is damage, not a missing file.
            auto stream = source.open_stream(e);
            if (!stream) {
                const ErrorKind kind = kind_of(stream.error()) == ErrorKind::failure
                                           ? ErrorKind::failure
                                           : ErrorKind::bad_input;
                return Error(stream.error().message(), kind).context("Cannot open stream: " + path);
            }
            auto bytes = stream->read_to_end();
            if (!bytes)
                return Error("Cannot read stream: " + path, bytes.error());

            // The storage's path names the object: /Header/properties gives /Header. The root's
            // own stream gives an empty key, which is why the parent length below is 1 in that
            // case.
            const std::string_view key =
                std::string_view(path).substr(0, path.size() - suffix.size());
            auto properties = parse_properties(*bytes);
            if (!properties)
                return properties.error().context("Damaged object " +
                                                  (key.empty() ? "/" : std::string(key)));
            // The values are kept in one piece, and the entries before them only as the map.
            const std::span<const std::uint8_t> table(*bytes);
            // parse_properties has checked that the head and entries fit, so this offset lies
            // within the table.
            const auto values = table.subspan(4 + 6 * std::size_t{le16(&table[2])});
            // Must happen before the stream's bytes go away at the end of this pass, since the
            // parsed values still view them.
            properties->move_values(values, file.keep(values));
            // Copies the path, because key is a view of the entry that the next step of the walk
            // overwrites.
            AafObject& obj = file.add_object(key);
            if (const Ancestor* owner = parent_of(key.empty() ? 1 : key.size()))
                obj.class_id = owner->class_id;
            obj.properties = std::move(*properties);
        }
    }
    // Comes before the lists below because it merges objects that share a path; otherwise a
    // repeated path would be listed twice.
    file.index();

    for (const AafObject& obj : file.objects_) {
        const std::string_view p = obj.path;
        if (p.empty())
            continue;
        // Takes the mobs themselves and not what they contain: /Header/Content/Mobs-1901{5} has
        // three slashes, while anything nested below it has more.
        if (contains(p, "/Mobs-") && !contains(p, "/Slots-") && !contains(p, "/Segment-") &&
            std::count(p.begin(), p.end(), '/') == 3)
            file.mob_paths.push_back(p);
        if (contains(p, "/EssenceData-"))
            file.essence_data.push_back(p);
    }
    // Orders by the number in the braces and not by text, so {9} comes before {a} and {a} before
    // {10}.
    std::stable_sort(
        file.mob_paths.begin(), file.mob_paths.end(),
        [](std::string_view a, std::string_view b) { return storage_index(a) < storage_index(b); });

    // Collects property names from the file's own definitions, by local identifier. An entry
    // without a name or with an identifier under two bytes is passed over, and the first name
    // found for an identifier stays.
    for (const AafObject& obj : file.objects_) {
        if (!contains(obj.path, "/MetaDictionary-") || !contains(obj.path, "/Properties-"))
            continue;
        const AafProperty* name = obj.property(pid::meta_definition_name);
        const AafProperty* id = obj.property(pid::property_definition_local_id);
        if (!name || !id || id->data.size() < 2)
            continue;
        std::string text = utf16_to_string(name->data);
        if (!text.empty())
            file.property_names.try_emplace(le16(id->data.data()), std::move(text));
    }
    return file;
}

// The reference stays valid while more objects are added, since a deque does not move its elements
// when it grows at the end.
AafObject& AafFile::add_object(std::string_view path) {
    AafObject& obj = objects_.emplace_back();
    obj.path = bytes_.keep(path);
    return obj;
}

void AafFile::index() {
    auto by_path = [this](std::uint32_t a, std::uint32_t b) {
        return objects_[a].path < objects_[b].path;
    };
    by_path_.resize(objects_.size());
    std::iota(by_path_.begin(), by_path_.end(), 0u);
    // Stable, so objects with the same path stay in load order; the merge below takes the first of
    // a run as the earliest and the last as the latest.
    std::stable_sort(by_path_.begin(), by_path_.end(), by_path);

    // A later object at the same path replaces the earlier one, in the earlier one's place.
    std::vector<bool> replaced(objects_.size());
    bool any_replaced = false;
    for (std::size_t i = 0; i < by_path_.size();) {
        std::size_t j = i + 1;
        while (j < by_path_.size() && objects_[by_path_[j]].path == objects_[by_path_[i]].path)
            ++j;
        // If objects 0, 1 and 2 have the paths A, B and A, object 0 takes over the properties and
        // class of object 2, and 2 is marked for removal.
        if (j - i > 1) {
            AafObject& kept = objects_[by_path_[i]];
            AafObject& last = objects_[by_path_[j - 1]];
            kept.properties = std::move(last.properties);
            kept.class_id = last.class_id;
            for (std::size_t k = i + 1; k < j; ++k)
                replaced[by_path_[k]] = true;
            any_replaced = true;
        }
        i = j;
    }
    // Removing objects shifts the numbers of those after them, so by_path_ is stale and the index
    // is built anew. No path is repeated by then, so the second pass does not come back here.
    if (any_replaced) {
        std::deque<AafObject> kept;
        for (std::size_t n = 0; n < objects_.size(); ++n)
            if (!replaced[n])
                kept.push_back(std::move(objects_[n]));
        objects_ = std::move(kept);
        index();
        return;
    }

    // Each object under the storage that holds it, the storages in path order.
    std::vector<std::pair<std::string_view, std::uint32_t>> held;
    // The part before the last slash is the holding storage: /Header is held by the empty path.
    // The root object has no slash in its path and so is held by nothing.
    held.reserve(objects_.size());
    for (std::uint32_t n = 0; n < objects_.size(); ++n) {
        const std::string_view path = objects_[n].path;
        if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
            held.emplace_back(path.substr(0, slash), n);
    }
    // Stable, so the objects of one storage keep their load order, which child depends on.
    std::stable_sort(held.begin(), held.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    storages_.clear();
    contents_.clear();
    contents_.reserve(held.size());
    // Each storage records where its run in contents_ starts and how long it is. Storages holding
    // 2 and 3 objects get first 0, count 2 and first 2, count 3.
    for (const auto& [storage, n] : held) {
        if (storages_.empty() || storages_.back().storage != storage)
            storages_.push_back({storage, static_cast<std::uint32_t>(contents_.size()), 0});
        contents_.push_back(n);
        ++storages_.back().count;
    }
    storages_.shrink_to_fit();
}

const AafObject* AafFile::object(std::string_view path) const {
    const auto it = std::lower_bound(
        by_path_.begin(), by_path_.end(), path,
        [this](std::uint32_t n, std::string_view p) { return objects_[n].path < p; });
    return it != by_path_.end() && objects_[*it].path == path ? &objects_[*it] : nullptr;
}

// The cast only restores write access, as this object is itself not const here. Changing a path
// through the result would break the order of by_path_.
AafObject* AafFile::object(std::string_view path) {
    return const_cast<AafObject*>(std::as_const(*this).object(path));
}

// Gives the objects directly under path and none from deeper down. A path that holds nothing gives
// an empty span.
std::span<const std::uint32_t> AafFile::content_ids(std::string_view path) const {
    const auto it =
        std::lower_bound(storages_.begin(), storages_.end(), path,
                         [](const Contents& c, std::string_view p) { return c.storage < p; });
    if (it == storages_.end() || it->storage != path)
        return {};
    return std::span(contents_).subspan(it->first, it->count);
}

std::vector<const AafObject*> AafFile::contents(std::string_view path) const {
    std::vector<const AafObject*> out;
    for (const std::uint32_t n : content_ids(path))
        out.push_back(&objects_[n]);
    return out;
}

// Lists the matching direct children in the order of the owner's key list when there is a usable
// one, and by the index in their names otherwise.
std::vector<const AafObject*> AafFile::children(std::string_view parent,
                                                std::string_view property) const {
    std::vector<const AafObject*> out;
    std::vector<Candidate> candidates;
    for (const std::uint32_t n : content_ids(parent)) {
        const AafObject& obj = objects_[n];
        if (names_property(obj.path.substr(parent.size() + 1), property))
            candidates.push_back({obj.path, &obj});
    }

    // Stays unset when no usable key list is found, which differs from a list that is present but
    // empty: the latter still selects ordering by position.
    std::optional<std::unordered_map<std::uint32_t, std::size_t>> positions;
    const AafObject* owner = object(parent);
    if (owner && !candidates.empty()) {
        // The children's own names tell which property of the owner holds their keys:
        // Slots-4403{0} leads to property 0x4403. The first candidate speaks for them all.
        const auto pid = owning_pid(last_component(candidates.front().path));
        const AafProperty* keys = pid ? owner->property(*pid) : nullptr;
        if (keys && keys->stored_form == stored_form::strong_reference_vector &&
            keys->data.size() >= 4) {
            // Held in 64 bits so that 4 + 4 * count cannot wrap for a huge count. A list shorter
            // than it claims is ignored and the index order is used.
            const std::uint64_t count = le32(keys->data.data());
            if (keys->data.size() >= 4 + 4 * count) {
                positions.emplace();
                const auto list_keys =
                    read_u32_array(keys->data, 0, static_cast<std::size_t>(count));
                for (std::size_t i = 0; i < list_keys.size(); ++i)
                    (*positions)[list_keys[i]] = i; // the last occurrence counts
            }
        }
    }
    if (positions) {
        // compare_storage_index: by position in the key list; unlisted elements last.
        auto position = [&](const Candidate& c) {
            const auto it = positions->find(static_cast<std::uint32_t>(storage_index(c.path)));
            return it == positions->end() ? SIZE_MAX : it->second;
        };
        // With the keys 5 and 2, the elements {2}, {5} and {7} come out as {5}, {2}, {7}. Unlisted
        // ones share the last position and keep their load order.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [&](const Candidate& a, const Candidate& b) { return position(a) < position(b); });
    } else {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             return storage_index(a.path) < storage_index(b.path);
                         });
    }
    out.reserve(candidates.size());
    for (const auto& c : candidates)
        out.push_back(c.object);
    return out;
}

// Returns the first match in load order without looking at the key list, so for a property with
// several elements it may differ from the first of children.
const AafObject* AafFile::child(std::string_view parent, std::string_view property) const {
    for (const std::uint32_t n : content_ids(parent)) {
        const AafObject& obj = objects_[n];
        if (names_property(obj.path.substr(parent.size() + 1), property))
            return &obj;
    }
    return nullptr;
}

// Input segments come first, then the Segment child; within each group the order is that of
// children.
std::vector<const AafObject*> AafFile::child_segments(std::string_view path) const {
    auto out = children(path, "InputSegments");
    auto segments = children(path, "Segment");
    out.insert(out.end(), segments.begin(), segments.end());
    return out;
}

std::vector<const AafObject*> AafFile::tagged_values(std::string_view path) const {
    std::vector<const AafObject*> out;
    for (std::string_view list : {"MobAttributeList", "Attributes"}) {
        // An element with a nested value list is replaced by that list's values. One without it
        // counts as a value itself, provided that it has a name.
        for (const AafObject* element : children(path, list)) {
            auto nested = children(element->path, "TaggedValueAttributeList");
            if (!nested.empty())
                out.insert(out.end(), nested.begin(), nested.end());
            else if (element->has(pid::tagged_value_name))
                out.push_back(element);
        }
    }
    // Only nested values are taken here, so a comment element without them adds nothing.
    for (const AafObject* element : children(path, "UserComments")) {
        auto nested = children(element->path, "TaggedValueAttributeList");
        out.insert(out.end(), nested.begin(), nested.end());
    }
    return out;
}

// Follows mob_paths, so the mobs come in order of storage index; a path that no longer leads to an
// object is skipped.
std::vector<const AafObject*> AafFile::mobs() const {
    std::vector<const AafObject*> out;
    for (const auto& path : mob_paths)
        if (const AafObject* obj = object(path))
            out.push_back(obj);
    return out;
}

} // namespace weaver::aaf
