// Multi-keyword search (Aho-Corasick) over normalised names: the builder used when a knowledge
// base is compiled, its flattened tables, and the search that reads those tables in place from
// the compiled blob.
#pragma once

#include "blob.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace namewright {

// One occurrence of a pattern; positions count characters, `end` is exclusive.
struct PatternMatch {
    std::int32_t patternIndex = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;

    bool operator==(const PatternMatch&) const = default;
};

// The trie flattened into dense tables over the 37 symbols, as the blob stores them.
struct FlatAutomaton {
    std::int32_t nodeCount = 0;
    std::vector<std::int32_t> gotoTable;
    std::vector<std::int32_t> failLinks;
    std::vector<std::int32_t> outputOffsets;
    std::vector<std::int32_t> outputData;
    std::vector<std::int32_t> patternLengths;
};

// Builder: a trie of the patterns with failure links. A pattern is text whose characters
// (grapheme clusters) are the trie's edges; edges of characters without a symbol are kept
// here and dropped when flattening, so such patterns are never found.
class AhoCorasick {
public:
    struct Node {
        std::map<std::string, std::int32_t, std::less<>> children;
        std::int32_t fail = 0;
        std::vector<std::int32_t> outputs;
    };

    explicit AhoCorasick(const std::vector<std::string>& patterns);

    const std::vector<Node>& nodes() const { return nodes_; }
    const std::vector<std::int32_t>& patternLengths() const { return patternLengths_; }

    FlatAutomaton flattened() const;

private:
    void insert(std::string_view pattern, std::int32_t index);
    void buildFailureLinks();

    std::vector<Node> nodes_;
    std::vector<std::int32_t> patternLengths_;
};

// Where the automaton's tables lie in a blob.
struct AutomatonSections {
    std::size_t gotoOffset = 0;
    std::size_t failOffset = 0;
    std::size_t outputOffsetsOffset = 0;
    std::size_t outputDataOffset = 0;
    std::uint32_t nodeCount = 0;
    std::uint32_t outputDataCount = 0;
};

// The search over the flattened tables inside a blob. Made only through `fromBlob`, which
// checks that the tables form a trie whose reports always fit inside the searched text.
class CompiledAutomaton {
public:
    // The automaton whose tables lie at `sections` in the blob, or nothing when they are out
    // of the blob's bounds or do not describe a well-formed automaton.
    static std::optional<CompiledAutomaton> fromBlob(std::shared_ptr<const Blob> blob,
                                                     const AutomatonSections& sections,
                                                     std::vector<std::int32_t> patternLengths);

    // Every occurrence of every pattern in the text (UTF-8; its characters are grapheme
    // clusters): by increasing end, the longest first among equal ends. Never fails.
    std::vector<PatternMatch> search(std::string_view text) const;
    // The same, appended to `out`, so that a caller searching many names reuses one buffer.
    void search(std::string_view text, std::vector<PatternMatch>& out) const;

    const std::shared_ptr<const Blob>& blob() const { return blob_; }
    std::int32_t nodeCount() const { return static_cast<std::int32_t>(sections_.nodeCount); }
    std::int32_t patternCount() const { return static_cast<std::int32_t>(patternLengths_.size()); }
    const AutomatonSections& sections() const { return sections_; }
    const std::vector<std::int32_t>& patternLengths() const { return patternLengths_; }

private:
    CompiledAutomaton() = default;

    // One row per node: the 37 symbols, then a column for characters without a symbol.
    static constexpr std::size_t rowWidth = 38;

    void report(std::uint32_t state, std::int64_t end, std::vector<PatternMatch>& out) const;

    std::shared_ptr<const Blob> blob_;
    AutomatonSections sections_; // checked against the blob by fromBlob
    std::vector<std::int32_t> patternLengths_;
    // Built from the checked tables: the full transition function (failure links resolved)
    // and each node's reports.
    std::vector<std::uint32_t> delta_;
    std::vector<std::uint32_t> outputStart_;
    std::vector<std::int32_t> outputData_;
};

} // namespace namewright
