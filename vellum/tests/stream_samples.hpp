// A small file with streams on both sides of the mini-stream cutoff, and a reader of whole
// streams, shared by the stream tests.
#pragma once

#include "cfb_builder.hpp"

#include <gtest/gtest.h>

namespace vellum::testkit {

// Root: A {b (100 bytes), C (5000 bytes)}, Z (10 bytes), big (9000 bytes).
inline Cfb sample_streams(std::uint32_t sector_size = 512) {
    return build_cfb({Node::dir(u"A", {Node::stream(u"b", pattern_bytes(100, 1)),
                                       Node::stream(u"C", pattern_bytes(5000, 2))}),
                      Node::stream(u"Z", pattern_bytes(10, 3)),
                      Node::stream(u"big", pattern_bytes(9000, 4))},
                     {sector_size});
}

// A whole stream; a failure is reported and gives no bytes.
inline std::vector<std::uint8_t> read_all(const CompoundFile& file, const std::string& path) {
    auto s = file.open_stream(path);
    EXPECT_TRUE(s.ok()) << path;
    if (!s)
        return {};
    auto bytes = s->read_to_end();
    EXPECT_TRUE(bytes.ok()) << path << ": " << (bytes ? "" : bytes.error().message());
    return bytes ? *bytes : std::vector<std::uint8_t>{};
}

} // namespace vellum::testkit
