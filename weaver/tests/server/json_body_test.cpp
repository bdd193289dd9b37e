/*
 * Checks how read_aaf_path_request turns the bytes of a request body into either an AafPathRequest
 * or a fault text. The result is a variant, so the tests first assert which alternative it holds
 * and only then read it. Two tables pair bodies with the decoded path or with the exact message,
 * and a last test feeds in extreme nesting.
 */
#include "server/json_body.hpp"

#include <gtest/gtest.h>

namespace weaver::server {
namespace {

TEST(WeaverPathRequestBody, AcceptedForms) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"aaf_path":"/a/b.aaf"})", "/a/b.aaf"},
        {" \n{ \"aaf_path\" : \"x\" }\n ", "x"},
        {R"(["/p.aaf"])", "/p.aaf"},
        {R"({"extra":[{"a":1},{"b":[true,false,null]}],"aaf_path":"p"})", "p"},
        {R"({"aaf_path":"p","extra":null})", "p"},
        {R"({"aaf_path":"caf\u00e9 \ud83c\udfb5 \"q\" \\ \/"})",
         "caf\xc3\xa9 \xf0\x9f\x8e\xb5 \"q\" \\ /"},
        {R"({"aaf_path":""})", ""},
        {"{\"aaf_path\":\"r\xc3\xa9sum\xc3\xa9\"}", "r\xc3\xa9sum\xc3\xa9"},
    };
    for (const auto& [body, path] : cases) {
        SCOPED_TRACE(body);
        auto r = read_aaf_path_request(body);
        // The streamed std::get runs only when the assertion fails. On success the variant holds
        // no string, and reading one would throw.
        ASSERT_TRUE(std::holds_alternative<AafPathRequest>(r)) << std::get<std::string>(r);
        EXPECT_EQ(std::get<AafPathRequest>(r).aaf_path, path);
    }
}

TEST(WeaverPathRequestBody, FaultsAreNamedWithTheirPosition) {
    // Positions name the last byte the parser had consumed. In the duplicate-field case the second
    // key spans columns 17 to 26, so the fault is at its closing quote and the value is not read.
    // Columns restart after a newline: on the second line of the boolean case, `true` ends at
    // column 18. In `{"x":01` the 0 is a complete number, so the 1 at column 7 is the fault.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{}", "missing field `aaf_path` at line 1 column 2"},
        {R"({"other":1})", "missing field `aaf_path` at line 1 column 11"},
        {R"({"aaf_path":"a","aaf_path":"b"})", "duplicate field `aaf_path` at line 1 column 26"},
        {"5", "invalid type: integer `5`, expected struct AafPathRequest at line 1 column 1"},
        {"\"p\"", "invalid type: string \"p\", expected struct AafPathRequest at line 1 column 3"},
        {"null", "invalid type: null, expected struct AafPathRequest at line 1 column 4"},
        {"[]",
         "invalid length 0, expected struct AafPathRequest with 1 element at line 1 column 2"},
        {R"({"aaf_path":5})", "invalid type: integer `5`, expected a string at line 1 column 13"},
        {R"({"aaf_path":1.5})",
         "invalid type: floating point `1.5`, expected a string at line 1 column 15"},
        {"{\n  \"aaf_path\": true\n}",
         "invalid type: boolean `true`, expected a string at line 2 column 18"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"aaf_path\":\"a\"", "EOF while parsing an object at line 1 column 15"},
        {"{\"aaf_path\":\"a\"} x", "trailing characters at line 1 column 18"},
        {"{\"aaf_path\":\"a\",}", "trailing comma at line 1 column 17"},
        {"{aaf_path:1}", "key must be a string at line 1 column 2"},
        {"{\"aaf_path\":\"a\\q\"}", "invalid escape at line 1 column 16"},
        {"{\"x\":01,\"aaf_path\":\"a\"}", "expected `,` or `}` at line 1 column 7"},
        {"{\"aaf_path\":\"\xff\"}", "invalid unicode code point at line 1 column 14"},
    };
    for (const auto& [body, text] : cases) {
        SCOPED_TRACE(body);
        auto r = read_aaf_path_request(body);
        ASSERT_TRUE(std::holds_alternative<std::string>(r));
        EXPECT_EQ(std::get<std::string>(r), text);
    }
}

TEST(WeaverPathRequestBody, DeepNestingIsAFaultNotACrash) {
    // The brackets balance and the wanted field follows them, so depth alone can be the reason for
    // refusal.
    std::string deep =
        "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"aaf_path\":\"a\"}";
    auto r = read_aaf_path_request(deep);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_NE(std::get<std::string>(r).find("recursion limit exceeded"), std::string::npos);
}

} // namespace
} // namespace weaver::server
