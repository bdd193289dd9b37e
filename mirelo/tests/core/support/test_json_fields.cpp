// Reading outside JSON text: settings files, answers of the AAF service.
#include "core/support/json_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelo {
namespace {

TEST(ParseJson, TextNestedPastAnyRealFileIsRefusedBeforeItIsParsed) {
    const auto nested = [](int depth) {
        return QByteArray::fromStdString(std::string(std::size_t(depth), '[') +
                                         std::string(std::size_t(depth), ']'));
    };
    const struct {
        QByteArray text;
        bool reads;
    } cases[] = {
        {R"({"a": [1, {"b": "[[[["}]})", true}, // brackets inside strings do not count
        {nested(256), true},
        {nested(257), false},
        {nested(100000), false},
        {"{\"a\": ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseJson(c.text).has_value(), c.reads) << c.text.left(60).toStdString();
}

} // namespace
} // namespace mirelo
