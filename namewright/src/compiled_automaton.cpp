#include "compiled_automaton.hpp"

#include "kb_binary_format.hpp"
#include "unicode_text.hpp"

#include <array>
#include <deque>

namespace namewright {

using KBBinaryFormat::readI32;
using KBBinaryFormat::symbolCount;

namespace KBBinaryFormat {

const std::array<std::int8_t, 128>& asciiOrdinals() {
    static const std::array<std::int8_t, 128> table = [] {
        std::array<std::int8_t, 128> t{};
        t.fill(-1);
        for (int c = 'a'; c <= 'z'; ++c)
            t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a');
        for (int c = '0'; c <= '9'; ++c)
            t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(26 + c - '0');
        t[' '] = 36;
        return t;
    }();
    return table;
}

} // namespace KBBinaryFormat

namespace {

int symbolOfCharacter(std::string_view character) {
    const int code = unicode::asciiCode(character);
    return code < 0 ? -1 : KBBinaryFormat::asciiOrdinals()[static_cast<std::size_t>(code)];
}

} // namespace

// ---- builder ----

AhoCorasick::AhoCorasick(const std::vector<std::string>& patterns) {
    nodes_.emplace_back();
    patternLengths_.reserve(patterns.size());
    for (const auto& p : patterns)
        patternLengths_.push_back(static_cast<std::int32_t>(unicode::characterCount(p)));
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!patterns[i].empty())
            insert(patterns[i], static_cast<std::int32_t>(i));
    }
    buildFailureLinks();
}

void AhoCorasick::insert(std::string_view pattern, std::int32_t index) {
    std::int32_t node = 0;
    for (std::string_view c : unicode::characters(pattern)) {
        auto& children = nodes_[static_cast<std::size_t>(node)].children;
        auto it = children.find(c);
        if (it != children.end()) {
            node = it->second;
            continue;
        }
        const auto child = static_cast<std::int32_t>(nodes_.size());
        children.emplace(std::string(c), child);
        nodes_.emplace_back(); // may move `children`; not used after this
        node = child;
    }
    nodes_[static_cast<std::size_t>(node)].outputs.push_back(index);
}

void AhoCorasick::buildFailureLinks() {
    std::deque<std::int32_t> queue;
    for (const auto& [c, child] : nodes_[0].children) {
        nodes_[static_cast<std::size_t>(child)].fail = 0;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const std::int32_t u = queue.front();
        queue.pop_front();
        for (const auto& [c, v] : nodes_[static_cast<std::size_t>(u)].children) {
            std::int32_t h = nodes_[static_cast<std::size_t>(u)].fail;
            while (h != 0 && !nodes_[static_cast<std::size_t>(h)].children.contains(c))
                h = nodes_[static_cast<std::size_t>(h)].fail;
            const auto& hChildren = nodes_[static_cast<std::size_t>(h)].children;
            const auto found = hChildren.find(c);
            std::int32_t t = found == hChildren.end() ? 0 : found->second;
            if (t == v)
                t = 0;
            auto& node = nodes_[static_cast<std::size_t>(v)];
            node.fail = t;
            // t is nearer the root, so its outputs are complete already.
            const auto& inherited = nodes_[static_cast<std::size_t>(t)].outputs;
            node.outputs.insert(node.outputs.end(), inherited.begin(), inherited.end());
            queue.push_back(v);
        }
    }
}

FlatAutomaton AhoCorasick::flattened() const {
    FlatAutomaton flat;
    const std::size_t n = nodes_.size();
    flat.nodeCount = static_cast<std::int32_t>(n);
    flat.gotoTable.assign(n * symbolCount, 0);
    flat.failLinks.assign(n, 0);
    flat.outputOffsets.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Node& node = nodes_[i];
        flat.failLinks[i] = node.fail;
        for (const auto& [c, child] : node.children) {
            const int s = symbolOfCharacter(c);
            if (s >= 0)
                flat.gotoTable[i * symbolCount + static_cast<std::size_t>(s)] = child;
        }
        flat.outputData.insert(flat.outputData.end(), node.outputs.begin(), node.outputs.end());
        flat.outputOffsets[i + 1] = static_cast<std::int32_t>(flat.outputData.size());
    }
    flat.patternLengths = patternLengths_;
    return flat;
}

// ---- search over the blob ----

std::optional<CompiledAutomaton>
CompiledAutomaton::fromBlob(std::shared_ptr<const Blob> blob, const AutomatonSections& sections,
                            std::vector<std::int32_t> patternLengths) {
    if (!blob)
        return std::nullopt;
    const std::uint64_t size = blob->size();
    const std::uint64_t nodes = sections.nodeCount;
    auto fits = [size](std::size_t offset, std::uint64_t bytes) {
        return offset % 4 == 0 && offset <= size && bytes <= size - offset;
    };
    if (nodes == 0 || !fits(sections.gotoOffset, nodes * symbolCount * 4) ||
        !fits(sections.failOffset, nodes * 4) ||
        !fits(sections.outputOffsetsOffset, (nodes + 1) * 4) ||
        !fits(sections.outputDataOffset, std::uint64_t(sections.outputDataCount) * 4))
        return std::nullopt;

    const std::uint8_t* base = blob->bytes().data();
    const auto patternCount = patternLengths.size();
    auto gotoAt = [&](std::uint64_t node, std::uint64_t s) {
        return readI32(base + sections.gotoOffset + (node * symbolCount + s) * 4);
    };
    auto failAt = [&](std::uint64_t node) {
        return readI32(base + sections.failOffset + node * 4);
    };
    auto outputOffsetAt = [&](std::uint64_t i) {
        return readI32(base + sections.outputOffsetsOffset + i * 4);
    };
    auto outputAt = [&](std::uint64_t i) {
        return readI32(base + sections.outputDataOffset + i * 4);
    };

    for (std::int32_t len : patternLengths) {
        if (len < 0)
            return std::nullopt;
    }
    std::int32_t previous = 0;
    if (outputOffsetAt(0) != 0)
        return std::nullopt;
    for (std::uint64_t i = 1; i <= nodes; ++i) {
        const std::int32_t v = outputOffsetAt(i);
        if (v < previous)
            return std::nullopt;
        previous = v;
    }
    if (std::int64_t(previous) != std::int64_t(sections.outputDataCount))
        return std::nullopt;
    for (std::uint64_t i = 0; i < sections.outputDataCount; ++i) {
        const std::int32_t p = outputAt(i);
        if (p < 0 || std::uint64_t(p) >= patternCount)
            return std::nullopt;
    }
    for (std::uint64_t n = 0; n < nodes; ++n) {
        const std::int32_t f = failAt(n);
        if (f < 0 || std::uint64_t(f) >= nodes)
            return std::nullopt;
        for (std::uint64_t s = 0; s < symbolCount; ++s) {
            const std::int32_t g = gotoAt(n, s);
            if (g < 0 || std::uint64_t(g) >= nodes)
                return std::nullopt;
        }
    }

    // The search must never report a pattern longer than the text read so far. Every node the
    // search can stand on is reached from the root by goto edges, so give each such node its
    // depth (edges must form a tree), and require that failure links lead strictly nearer the
    // root and that each reported pattern is no longer than its node's depth. Nodes that no
    // edge reaches (their keyword held a character without a symbol) are never visited.
    std::vector<std::int32_t> depth(nodes, -1);
    depth[0] = 0;
    std::deque<std::uint64_t> queue{0};
    while (!queue.empty()) {
        const std::uint64_t u = queue.front();
        queue.pop_front();
        for (std::uint64_t s = 0; s < symbolCount; ++s) {
            const std::int32_t v = gotoAt(u, s);
            if (v == 0)
                continue;
            if (depth[static_cast<std::size_t>(v)] != -1)
                return std::nullopt; // a second way into one node
            depth[static_cast<std::size_t>(v)] = depth[u] + 1;
            queue.push_back(static_cast<std::uint64_t>(v));
        }
    }
    for (std::uint64_t n = 0; n < nodes; ++n) {
        const std::int32_t d = depth[n];
        if (d < 0)
            continue;
        if (n != 0) {
            const std::int32_t fd = depth[static_cast<std::size_t>(failAt(n))];
            if (fd < 0 || fd >= d)
                return std::nullopt;
        }
        const auto from = static_cast<std::uint64_t>(outputOffsetAt(n));
        const auto to = static_cast<std::uint64_t>(outputOffsetAt(n + 1));
        for (std::uint64_t j = from; j < to; ++j) {
            const std::int32_t len = patternLengths[static_cast<std::size_t>(outputAt(j))];
            if (len < 1 || len > d)
                return std::nullopt;
        }
    }

    // Resolve the failure links once into a full transition table: delta[node][symbol] is the
    // state the search moves to, so that a step is one load, as in a plain dense automaton. A
    // failure link leads nearer the root (checked above), and nodes are visited by depth, so
    // the failure node's row is complete when a node's row is made. The last column, for
    // characters without a symbol, leads back to the root.
    CompiledAutomaton automaton;
    automaton.delta_.assign(nodes * rowWidth, 0);
    auto row = [&automaton](std::uint64_t node) {
        return automaton.delta_.data() + node * rowWidth;
    };
    for (std::uint64_t s = 0; s < symbolCount; ++s)
        row(0)[s] = static_cast<std::uint32_t>(gotoAt(0, s));
    std::deque<std::uint64_t> order;
    for (std::uint64_t s = 0; s < symbolCount; ++s) {
        if (gotoAt(0, s) != 0)
            order.push_back(static_cast<std::uint64_t>(gotoAt(0, s)));
    }
    while (!order.empty()) {
        const std::uint64_t u = order.front();
        order.pop_front();
        const std::uint32_t* viaFail = row(static_cast<std::uint64_t>(failAt(u)));
        for (std::uint64_t s = 0; s < symbolCount; ++s) {
            const std::int32_t child = gotoAt(u, s);
            if (child != 0) {
                row(u)[s] = static_cast<std::uint32_t>(child);
                order.push_back(static_cast<std::uint64_t>(child));
            } else {
                row(u)[s] = viaFail[s];
            }
        }
    }
    automaton.outputStart_.resize(nodes + 1);
    for (std::uint64_t i = 0; i <= nodes; ++i)
        automaton.outputStart_[i] = static_cast<std::uint32_t>(outputOffsetAt(i));
    automaton.outputData_.resize(sections.outputDataCount);
    for (std::uint64_t i = 0; i < sections.outputDataCount; ++i)
        automaton.outputData_[i] = outputAt(i);
    automaton.blob_ = std::move(blob);
    automaton.sections_ = sections;
    automaton.patternLengths_ = std::move(patternLengths);
    return automaton;
}

// The tables were checked by fromBlob: every state is a node, every output a pattern whose
// length fits the depth of its node, so a report never starts before the text.

void CompiledAutomaton::report(std::uint32_t state, std::int64_t end,
                               std::vector<PatternMatch>& out) const {
    for (std::uint32_t j = outputStart_[state]; j < outputStart_[state + 1]; ++j) {
        const std::int32_t p = outputData_[j];
        out.push_back(PatternMatch{p, end - patternLengths_[static_cast<std::size_t>(p)], end});
    }
}

std::vector<PatternMatch> CompiledAutomaton::search(std::string_view text) const {
    std::vector<PatternMatch> out;
    search(text, out);
    return out;
}

namespace {

// Column of each byte in the transition table; bytes that may start a character of more than
// one byte (non-ASCII, and CR of a CR LF pair) need the character-wise search.
constexpr std::uint8_t needsCharacters = 0xFF;

const std::array<std::uint8_t, 256>& byteColumns() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        const auto& ordinals = KBBinaryFormat::asciiOrdinals();
        for (std::size_t c = 0; c < 256; ++c) {
            if (c >= 128 || c == '\r')
                t[c] = needsCharacters;
            else
                t[c] = ordinals[c] < 0 ? static_cast<std::uint8_t>(symbolCount)
                                       : static_cast<std::uint8_t>(ordinals[c]);
        }
        return t;
    }();
    return table;
}

} // namespace

void CompiledAutomaton::search(std::string_view text, std::vector<PatternMatch>& out) const {
    if (delta_.empty())
        return;
    // Names are normalised to ASCII letters, digits and spaces: one byte, one character.
    const auto& columns = byteColumns();
    const std::size_t firstMatch = out.size();
    const std::uint32_t* delta = delta_.data();
    const std::uint32_t* outputStart = outputStart_.data();
    std::uint32_t state = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const std::uint8_t column = columns[static_cast<unsigned char>(text[i])];
        if (column == needsCharacters)
            break;
        state = delta[std::size_t(state) * rowWidth + column];
        if (outputStart[state] != outputStart[state + 1])
            report(state, static_cast<std::int64_t>(i + 1), out);
    }
    if (i == text.size())
        return;
    // Other text is searched character by character, each an extended grapheme cluster.
    out.resize(firstMatch);
    const auto characters = unicode::characters(text);
    state = 0;
    for (std::size_t c = 0; c < characters.size(); ++c) {
        const int symbol = symbolOfCharacter(characters[c]);
        state = delta[std::size_t(state) * rowWidth +
                      (symbol < 0 ? std::size_t(symbolCount) : std::size_t(symbol))];
        if (outputStart[state] != outputStart[state + 1])
            report(state, static_cast<std::int64_t>(c + 1), out);
    }
}

} // namespace namewright
