// Download names in Content-Disposition: nothing in a name can end the quoted value, split the
// header or name a folder.
#include "server/disposition.hpp"

#include <gtest/gtest.h>

namespace weaver::server {
namespace {

TEST(DownloadName, NamesAreQuotedSafely) {
    struct Case {
        std::string name;
        std::string value;
    };
    for (const Case& c : std::vector<Case>{
             {"Reel 1_extracted.zip", "attachment; filename=\"Reel 1_extracted.zip\""},
             {"a\"b.zip", "attachment; filename=\"a_b.zip\""},
             {"x\r\nSet-Cookie: y.zip", "attachment; filename=\"x__Set-Cookie: y.zip\""},
             {"../..\\etc/passwd", "attachment; filename=\".._.._etc_passwd\""},
             {std::string("nul\0.zip", 8), "attachment; filename=\"nul_.zip\""},
             {"", "attachment; filename=\"\""},
             {"Mélo \"2\".zip",
              "attachment; filename=\"M_lo _2_.zip\"; filename*=UTF-8''M%C3%A9lo%20_2_.zip"},
             {"bad\xff.zip",
              "attachment; filename=\"bad_.zip\"; filename*=UTF-8''bad%EF%BF%BD.zip"},
         })
        EXPECT_EQ(attachment_disposition(c.name), c.value) << c.name;
}

} // namespace
} // namespace weaver::server
