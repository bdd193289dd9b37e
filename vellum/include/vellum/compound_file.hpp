// Reading and rewriting compound files (the container of AAF files).
//
// A CompoundFile is opened whole or not at all; every defect of the file is reported as an
// Error. Streams of an open file can be read and rewritten in place. The library creates
// and deletes no storages or streams.
#pragma once

#include "vellum/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum {

namespace internal {
struct SharedState;
}

enum class ObjectType : std::uint8_t { unallocated = 0, storage = 1, stream = 2, root = 5 };
const char* to_string(ObjectType type);

// One directory entry as the walk reports it.
struct EntryInfo {
    std::string name;
    std::string path; // absolute, beginning with "/"
    ObjectType type = ObjectType::unallocated;
    std::array<std::uint8_t, 16> clsid{}; // UUID byte order
    std::uint32_t state_bits = 0;
    std::uint64_t creation_time = 0;
    std::uint64_t modification_time = 0;
    std::uint64_t stream_len = 0;
    std::uint32_t id = 0; // index of the directory entry, for open_stream(const EntryInfo&)
};

// What a walk reports of each entry besides its fields: its name and path, or neither, for
// a reader that finds what it needs by type and id.
enum class WalkNames : std::uint8_t { with_paths, none };

// Pre-order walk of the directory: root first, each storage before its contents, siblings in
// name order.
class Entries {
public:
    std::optional<EntryInfo> next();
    // The next entry into `entry`, whose strings keep their memory from one entry to the
    // next: a walk over many entries allocates nothing per entry. False at the end.
    bool next(EntryInfo& entry);

private:
    friend class CompoundFile;
    Entries(std::shared_ptr<internal::SharedState> state, WalkNames names);

    std::shared_ptr<internal::SharedState> state_;
    std::size_t next_ = 0; // place in the directory's list of entries in walk order
    // The path length of the storage last visited at each depth: the prefix of path_ that
    // the next entry one level deeper keeps.
    std::vector<std::size_t> path_lens_;
    std::string path_; // the path of the entry visited last
    WalkNames names_;
};

class Stream;

class CompoundFile {
public:
    // Largest buffer a Stream uses for reading or writing.
    static constexpr std::size_t max_buffer_size = 1'048'576;

    // Takes ownership of an open file descriptor, which is closed on failure too. Rewriting
    // streams needs a descriptor opened for reading and writing.
    static Result<CompoundFile> open(int fd);
    // Opens an existing regular file read-only.
    static Result<CompoundFile> open_path(const std::filesystem::path& path);
    // Opens an existing regular file for rewriting in place, neither creating nor truncating
    // it. Each change writes new bytes before it gives up old sectors.
    static Result<CompoundFile> open_rw(const std::filesystem::path& path);
    // Copies `source` to a new file in the folder of `target` and opens the copy for
    // rewriting; commit() puts it in place of `target` (which may be `source`). Until then
    // `target` stays as it was, and the copy is removed if the CompoundFile is dropped.
    static Result<CompoundFile> rewrite_copy(const std::filesystem::path& source,
                                             const std::filesystem::path& target);

    CompoundFile(CompoundFile&&) noexcept;
    CompoundFile& operator=(CompoundFile&&) noexcept;
    ~CompoundFile();

    // The stream at a slash-separated path; a missing leading slash means the same.
    Result<Stream> open_stream(std::string_view path) const;
    // The stream a walk of this file reported, found by its entry id: a reader that walks
    // needs no lookup by path.
    Result<Stream> open_stream(const EntryInfo& entry) const;
    // Names and paths are built only when asked for: each costs a conversion and a copy.
    Entries walk(WalkNames names = WalkNames::with_paths) const;
    std::uint32_t sector_size() const;

    // Every change has already reached the file; this asks the system to put it on disk
    // and reports a failure to do so.
    Result<void> flush();
    // flush(), then, for a copy made by rewrite_copy, renames it over its target. Streams
    // with pending bytes must be flushed first.
    Result<void> commit();

private:
    explicit CompoundFile(std::shared_ptr<internal::SharedState> state);
    std::shared_ptr<internal::SharedState> state_;
};

// One open stream with its own buffer. A Stream stays usable only while its CompoundFile
// exists; it never keeps the file open by itself.
class Stream {
public:
    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    // Writes out a pending buffer; errors are lost here, so writers call flush() first.
    ~Stream();

    // Copies up to out.size() bytes from the current position; 0 at the end of the stream.
    Result<std::size_t> read(std::span<std::uint8_t> out);
    // Reads from the current position to the end.
    Result<std::vector<std::uint8_t>> read_to_end();
    // Writes all bytes at the current position, growing the stream as needed.
    Result<void> write_all(std::span<const std::uint8_t> bytes);
    // Makes the stream exactly `len` bytes long; new bytes read as zeros.
    Result<void> set_len(std::uint64_t len);
    // Moves the position to 0.
    Result<void> rewind();
    // Writes out the pending buffer and reports any failure.
    Result<void> flush();

    std::uint64_t len() const { return len_; }
    std::uint64_t position() const { return window_ + pos_; }

private:
    friend class CompoundFile;
    Stream(std::weak_ptr<internal::SharedState> state, std::uint32_t id, std::uint64_t len);
    Result<std::shared_ptr<internal::SharedState>> lock_state() const;
    Result<void> flush_buffer();
    // Writes bytes at a stream offset through to the file, as one committed change.
    Result<void> write_out(std::uint64_t window, std::span<const std::uint8_t> bytes);
    Result<void> refill();
    void grow_buffer_to(std::size_t size);
    // Reads from the stream's chain at `offset`; returns the count (0 at the entry's end).
    Result<std::size_t> read_chain_at(internal::SharedState& state, std::uint64_t offset,
                                      std::span<std::uint8_t> out);
    Result<std::vector<std::uint32_t>*> chain(internal::SharedState& state);
    // The chain's ids for a read: chain(), or for a file open for reading only, the ids kept
    // once, short ones without an allocation.
    Result<std::span<const std::uint32_t>> chain_for_reading(internal::SharedState& state);
    // Calls keep(id) for each id of the chain the directory entry gives.
    template <class Keep> Result<void> visit_entry_chain(internal::SharedState& state, Keep keep);
    // Runs one change of the stream's chain and length, then commits it.
    template <class Change>
    Result<void> change(internal::SharedState& state, std::uint64_t new_len, Change plan);

    std::vector<std::uint8_t> buf_;
    std::size_t pos_ = 0;
    std::size_t high_water_ = 0;
    std::size_t max_size_ = CompoundFile::max_buffer_size;
    std::weak_ptr<internal::SharedState> state_;
    std::uint64_t len_ = 0;
    std::uint64_t window_ = 0;
    bool pending_ = false;
    std::uint32_t id_ = 0;
    // The chain the directory entry gives, kept while the file's generation is unchanged.
    std::vector<std::uint32_t> chain_;
    std::uint64_t chain_generation_ = ~std::uint64_t{0};
    // A file open for reading only keeps a chain of up to this many ids here instead: most of
    // its streams are a few units long and read once, and then need no allocation.
    std::array<std::uint32_t, 16> short_chain_;
    std::uint32_t short_len_ = 0;
};

} // namespace vellum
