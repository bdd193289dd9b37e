// The walk's order and the lookup of streams by path.
#include "cfb_builder.hpp"

#include "vellum/names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vellum::testkit {
namespace {

std::vector<std::string> walk_paths(const CompoundFile& file) {
    std::vector<std::string> paths;
    auto entries = file.walk();
    while (auto e = entries.next())
        paths.push_back(e->path);
    return paths;
}

TEST(Walk, PreOrderWithSiblingsInNameOrder) {
    const Cfb f = build_cfb({Node::stream(u"Z", {1}),
                             Node::dir(u"A", {Node::stream(u"C", {2}), Node::stream(u"b", {3})})});
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(walk_paths(*file), (std::vector<std::string>{"/", "/A", "/A/b", "/A/C", "/Z"}));
}

// Expected pre-order of a tree: each storage, then its children sorted by name.
void expected_order(const std::vector<Node>& children, const std::string& parent,
                    std::vector<std::string>& out) {
    std::vector<const Node*> sorted;
    for (const auto& c : children)
        sorted.push_back(&c);
    std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) {
        return compare_names(a->name, b->name) == std::strong_ordering::less;
    });
    for (const Node* n : sorted) {
        const std::string path = (parent == "/" ? "/" : parent + "/") + to_utf8(n->name);
        out.push_back(path);
        if (n->storage)
            expected_order(n->children, path, out);
    }
}

// The walk into one reused entry and the walk without names report what the plain walk
// does, names aside: a reused entry keeps nothing of the one before.
void expect_walks_agree(const CompoundFile& file) {
    std::vector<EntryInfo> plain;
    auto walk = file.walk();
    while (auto e = walk.next())
        plain.push_back(*e);
    auto reusing = file.walk();
    auto nameless = file.walk(WalkNames::none);
    EntryInfo reused;
    EntryInfo bare;
    for (const EntryInfo& e : plain) {
        ASSERT_TRUE(reusing.next(reused));
        ASSERT_TRUE(nameless.next(bare));
        EXPECT_EQ(reused.name, e.name);
        EXPECT_EQ(reused.path, e.path);
        EXPECT_EQ(bare.name, "");
        EXPECT_EQ(bare.path, "");
        for (const EntryInfo* other : {&reused, &bare}) {
            EXPECT_EQ(other->id, e.id) << e.path;
            EXPECT_EQ(other->type, e.type) << e.path;
            EXPECT_EQ(other->stream_len, e.stream_len) << e.path;
            EXPECT_EQ(other->clsid, e.clsid) << e.path;
        }
    }
    EXPECT_FALSE(reusing.next(reused));
    EXPECT_FALSE(nameless.next(bare));
}

TEST(Walk, RandomTreesWalkInPreOrder) {
    std::mt19937 rng(7);
    const std::u16string alphabet = u"abcXYZ-_{}0\u00E9\u00DF\u1F80";
    auto random_name = [&](std::set<std::u16string>& taken) {
        while (true) {
            std::u16string n;
            // Up to a dozen units: names are compared several units at a time.
            const int len = 1 + static_cast<int>(rng() % 12);
            for (int i = 0; i < len; ++i)
                n += alphabet[rng() % alphabet.size()];
            // Names equal under the order may not be siblings.
            bool clash = false;
            for (const auto& t : taken)
                clash = clash || compare_names(t, n) == std::strong_ordering::equal;
            if (!clash) {
                taken.insert(n);
                return n;
            }
        }
    };
    std::function<std::vector<Node>(int)> make = [&](int depth) {
        std::vector<Node> nodes;
        std::set<std::u16string> taken;
        const int count = static_cast<int>(rng() % 7);
        for (int i = 0; i < count; ++i) {
            if (depth < 3 && rng() % 3 == 0)
                nodes.push_back(Node::dir(random_name(taken), make(depth + 1)));
            else
                nodes.push_back(Node::stream(random_name(taken), pattern_bytes(rng() % 200, 1)));
        }
        return nodes;
    };
    for (int round = 0; round < 20; ++round) {
        const auto tree = make(0);
        const Cfb f = build_cfb(tree, {round % 2 ? 4096u : 512u});
        MemFile mem(f.bytes);
        std::vector<std::string> expected{"/"};
        expected_order(tree, "/", expected);
        // Read whole, the file keeps names in place; open for writing, it copies them.
        for (const bool read_only : {true, false}) {
            auto file = read_only ? mem.open_read_only() : mem.open();
            ASSERT_TRUE(file.ok()) << file.error().message();
            EXPECT_EQ(walk_paths(*file), expected) << "round " << round;
            expect_walks_agree(*file);
        }
    }
}

// The check of sibling order at opening agrees with compare_names wherever two names part,
// and whether names are kept in place or copied.
TEST(Walk, SiblingOrderCheckedAtOpening) {
    const std::u16string long_name(30, u'm');
    const std::pair<std::u16string, std::u16string> in_order[] = {
        {u"a", u"B"},
        {u"a", u"["}, // 'a' folds to 'A', below '['
        {u"Header-2", u"HEADER-3"},
        {u"Properties-0001", u"properties-0002"}, // parts in the second eight units
        {long_name + u"a", long_name + u"B"},     // at the last unit of the longest name
        {u"abcdefghéa", u"ABCDEFGHÉb"},           // a folded non-ASCII unit, then ASCII
        {u"xß", u"xẞ"},                           // sharp s keeps itself
        {u"zz", u"ééé"},                          // length first
    };
    for (const auto& [low, high] : in_order) {
        const std::string label = to_utf8(low) + " < " + to_utf8(high);
        Cfb f = build_cfb({Node::stream(high, {1}), Node::stream(low, {2})});
        {
            MemFile mem(f.bytes);
            for (const bool read_only : {true, false}) {
                auto file = read_only ? mem.open_read_only() : mem.open();
                ASSERT_TRUE(file.ok()) << label << ": " << file.error().message();
                EXPECT_EQ(walk_paths(*file),
                          (std::vector<std::string>{"/", "/" + to_utf8(low), "/" + to_utf8(high)}))
                    << label;
            }
        }
        // The two entries trade names: the links now put them out of order.
        const std::uint64_t a = f.entry_offset(f.entry_ids.at("/" + to_utf8(low)));
        const std::uint64_t b = f.entry_offset(f.entry_ids.at("/" + to_utf8(high)));
        for (std::uint64_t i = 0; i < 66; ++i)
            std::swap(f.bytes[a + i], f.bytes[b + i]);
        MemFile mem(f.bytes);
        for (const bool read_only : {true, false}) {
            auto file = read_only ? mem.open_read_only() : mem.open();
            ASSERT_FALSE(file.ok()) << label;
            EXPECT_TRUE(file.error().message().starts_with("Malformed directory (name ordering, "))
                << label << ": " << file.error().message();
        }
    }
}

TEST(OpenStream, PathsAndErrors) {
    const Cfb f = build_cfb({Node::dir(u"Header-2", {Node::stream(u"properties", {9, 8, 7})})});
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());

    for (const char* path : {"/Header-2/properties", "Header-2/properties", "/header-2/PROPERTIES",
                             "/Other/../Header-2/./properties"}) {
        auto s = file->open_stream(path);
        ASSERT_TRUE(s.ok()) << path << ": " << s.error().message();
        EXPECT_EQ(*s->read_to_end(), (std::vector<std::uint8_t>{9, 8, 7})) << path;
    }

    struct Case {
        const char* path;
        const char* message;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"/", "Not a stream: /", ErrorKind::invalid_input},
        {"/Header-2", "Not a stream: /Header-2", ErrorKind::invalid_input},
        {"/NoSuch", "No such stream: /NoSuch", ErrorKind::not_found},
        {"/Header-2/properties/x", "No such stream: /Header-2/properties/x", ErrorKind::not_found},
        {"/..", "Invalid path (must be within root)", ErrorKind::invalid_input},
        {"/a\xc3", "Non UTF-8 path", ErrorKind::invalid_input},
    };
    for (const auto& c : cases) {
        auto s = file->open_stream(c.path);
        ASSERT_FALSE(s.ok()) << c.path;
        EXPECT_EQ(s.error().message(), c.message);
        EXPECT_EQ(s.error().kind(), c.kind) << c.path;
    }
}

TEST(Walk, EntryInfoCarriesTypeAndLength) {
    const Cfb f = build_cfb({Node::stream(u"s", pattern_bytes(300, 1)), Node::dir(u"d", {})});
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok());
    auto entries = file->walk();
    auto root = entries.next();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->type, ObjectType::root);
    EXPECT_EQ(root->stream_len, 320u); // the mini stream: five mini sectors
    auto d = entries.next();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path, "/d");
    EXPECT_EQ(d->type, ObjectType::storage);
    auto s = entries.next();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->name, "s");
    EXPECT_EQ(s->type, ObjectType::stream);
    EXPECT_EQ(s->stream_len, 300u);
    EXPECT_FALSE(entries.next());
}

// A walking reader opens each stream from its entry: the same stream as by path, of its
// current length, and no stream from a storage or an id the file does not have.
TEST(OpenStream, FromWalkEntries) {
    const Cfb f = build_cfb({Node::stream(u"small", pattern_bytes(100, 1)),
                             Node::dir(u"A", {Node::stream(u"big", pattern_bytes(9000, 2)),
                                              Node::stream(u"empty", {})})});
    MemFile mem(f.bytes);
    auto file = mem.open();
    ASSERT_TRUE(file.ok()) << file.error().message();
    std::vector<EntryInfo> entries;
    auto walk = file->walk();
    while (auto e = walk.next())
        entries.push_back(*e);
    ASSERT_EQ(entries.size(), 5u);
    std::size_t streams = 0;
    for (const auto& e : entries) {
        auto by_entry = file->open_stream(e);
        if (e.type != ObjectType::stream) {
            ASSERT_FALSE(by_entry.ok()) << e.path;
            EXPECT_EQ(by_entry.error().message(), "Not a stream: " + e.path);
            EXPECT_EQ(by_entry.error().kind(), ErrorKind::invalid_input);
            continue;
        }
        ++streams;
        ASSERT_TRUE(by_entry.ok()) << e.path << ": " << by_entry.error().message();
        auto by_path = file->open_stream(e.path);
        ASSERT_TRUE(by_path.ok()) << e.path;
        EXPECT_EQ(*by_entry->read_to_end(), *by_path->read_to_end()) << e.path;
    }
    EXPECT_EQ(streams, 3u);

    // A stream rewritten after the walk opens at its new length.
    const auto small = std::find_if(entries.begin(), entries.end(),
                                    [](const EntryInfo& e) { return e.path == "/small"; });
    ASSERT_NE(small, entries.end());
    {
        auto s = file->open_stream(*small);
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(s->set_len(5000).ok());
        ASSERT_TRUE(s->flush().ok());
    }
    auto again = file->open_stream(*small);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->len(), 5000u);

    EntryInfo stranger = *small;
    stranger.id = 1000;
    stranger.path = "/elsewhere";
    auto none = file->open_stream(stranger);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message(), "No such stream: /elsewhere");
    EXPECT_EQ(none.error().kind(), ErrorKind::not_found);
}

} // namespace
} // namespace vellum::testkit
