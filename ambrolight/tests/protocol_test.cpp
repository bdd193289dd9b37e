// The daemon's wire format and the socket routines, without a daemon.
#include "fixtures.hpp"
#include "local_socket.hpp"
#include "protocol.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

namespace ambro {
namespace {

// Four times cross three requests, so twelve lines go out through requestLine and back through
// parseRequestLine. What counts is exact equality of the fields, not the spelling of the JSON.
TEST(RequestLine, ReadsBackAsTheSameRequest) {
    // A double may need 17 significant digits to come back unchanged. Printed with six,
    // 1720000000.123456789 would return as 1720000000. 1e-300 covers the exponent form.
    const double times[] = {1720000000.123456789, 0.0, 1e-300, 1729999999.9999998};
    const Request requests[] = {
        {"/a/b.wav", std::nullopt, std::nullopt, false},
        {"/clips/\"quoted\" \\ and ünïcode.wav", -5.0, 1e9, true},
        {"/x.wav", 0.1, 0.30000000000000004, false},
    };
    for (const double t : times) {
        for (const auto& r : requests) {
            const auto line = requestLine(r, t);
            ASSERT_TRUE(line);
            ASSERT_EQ(line->back(), '\n');
            EXPECT_EQ(line->find('\n'), line->size() - 1);
            const auto back = parseRequestLine(std::string_view(*line).substr(0, line->size() - 1));
            ASSERT_TRUE(back) << *line;
            EXPECT_EQ(back->programTime, t); // compared for equality by the daemon
            EXPECT_EQ(back->request.path, r.path);
            EXPECT_EQ(back->request.start, r.start);
            EXPECT_EQ(back->request.end, r.end);
            EXPECT_EQ(back->request.useSamples, r.useSamples);
        }
    }
    // JSON has no numbers for these: the request is classified in process.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(requestLine({"/a.wav", inf, std::nullopt, false}, 1.0));
    EXPECT_FALSE(requestLine({"/a.wav", std::nullopt, std::nan(""), false}, 1.0));
    EXPECT_FALSE(requestLine({"/a.wav", std::nullopt, std::nullopt, false}, inf));
    EXPECT_FALSE(requestLine({"/a\xff.wav", std::nullopt, std::nullopt, false}, 1.0));
}

// Two rules meet here. A path that is missing, relative or not a string refuses the whole line,
// while an optional field of the wrong type is read as absent and the rest still counts.
TEST(RequestLine, WhatTheDaemonTakes) {
    struct Case {
        std::string line;
        bool usable;
        std::optional<double> time, start, end;
        bool samples = false;
    };
    const std::optional<double> none;
    // In the third case "12.5" and "1" are strings, so time and start stay empty, and "yes" leaves
    // samples false. In the last one 0xc3 opens a two-byte character, but 0x28 is no continuation
    // byte, so the line is refused.
    const Case cases[] = {
        {R"({"path":"/a.wav"})", true, none, none, none},
        {R"({"path":"/a.wav","mtime":12.5,"start":1,"end":2,"samples":true})", true, 12.5, 1.0, 2.0,
         true},
        {R"({"path":"/a.wav","mtime":"12.5","start":"1","end":null,"samples":"yes"})", true, none,
         none, none},
        {R"({"path":"/a.wav","other":[1,2]})", true, none, none, none},
        {R"({"path":"a.wav"})", false, none, none, none},
        {R"({"path":""})", false, none, none, none},
        {R"({"path":5})", false, none, none, none},
        {R"({"samples":true})", false, none, none, none},
        {R"(["/a.wav"])", false, none, none, none},
        {"not json", false, none, none, none},
        {"", false, none, none, none},
        {"{\"path\":\"/a\xc3\x28.wav\"}", false, none, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto wire = parseRequestLine(c.line);
        ASSERT_EQ(wire.has_value(), c.usable);
        if (!wire) {
            continue;
        }
        EXPECT_EQ(wire->request.path, "/a.wav");
        EXPECT_EQ(wire->programTime, c.time);
        EXPECT_EQ(wire->request.start, c.start);
        EXPECT_EQ(wire->request.end, c.end);
        EXPECT_EQ(wire->request.useSamples, c.samples);
    }
}

TEST(ReplyHeader, OnlyWellFormedHeadersCount) {
    // The header carries the exit code, then the body length in bytes: 2 for the opening brace
    // line, 47 for the key line and 2 for the closing one make 51.
    EXPECT_EQ(answerBytes({"{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n", 0}),
              "AMB1 OK 0 51\n{\nKey: MAIN_INSTRUMENT, Value:others (not found)\n}\n");
    EXPECT_EQ(answerBytes({"Error: x\n", 1}), "AMB1 OK 1 9\nError: x\n");
    EXPECT_EQ(kRestartReply.size(), 17u);

    struct Case {
        std::string line;
        std::optional<std::pair<std::int32_t, std::size_t>> answer;
        bool restart = false;
    };
    // The limits are tried from both sides: a body of 1000000 passes and 1000001 doesn't, exit
    // code 2147483647 fits in 32 bits and 2147483648 doesn't. The exit code may have a minus but
    // no plus. After RESTART the last two pieces needn't be numbers, so x and y pass.
    const Case cases[] = {
        {"AMB1 OK 0 51", std::pair{0, 51}},
        {"  AMB1   OK  1 0 ", std::pair{1, 0}}, // empty pieces are dropped
        {"AMB1 OK -7 1000000", std::pair{-7, 1000000}},
        {"AMB1 OK 2147483647 3", std::pair{2147483647, 3}},
        {"AMB1 RESTART 0 0", std::nullopt, true},
        {"AMB1 RESTART x y", std::nullopt, true},
        {"AMB1 OK 0 1000001", std::nullopt},
        {"AMB1 OK 2147483648 3", std::nullopt},
        {"AMB1 OK +1 3", std::nullopt},
        {"AMB1 OK 0 -1", std::nullopt},
        {"AMB1 OK 0x1 3", std::nullopt},
        {"AMB1 OK 0 5 extra", std::nullopt},
        {"AMB1 OK 0", std::nullopt},
        {"AMB2 OK 0 5", std::nullopt},
        {"AMB1 FAIL 0 5", std::nullopt},
        {"AMB1\tOK 0 5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto header = parseReplyHeader(c.line);
        if (c.restart) {
            ASSERT_TRUE(header);
            EXPECT_TRUE(std::holds_alternative<RestartHeader>(*header));
        } else if (c.answer) {
            ASSERT_TRUE(header);
            const auto& a = std::get<AnswerHeader>(*header);
            EXPECT_EQ(a.exitCode, c.answer->first);
            EXPECT_EQ(a.bodyLength, c.answer->second);
        } else {
            EXPECT_FALSE(header);
        }
    }
}

TEST(Utf8, Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    // 0xc0 0xaf would decode to 0x2f, a plain slash, which has a one-byte form. 0xed 0xa0 0x80
    // gives U+D800, and 0xf4 0x90 0x80 0x80 gives U+110000, one past the last code point. U+FFFF
    // is valid UTF-8 although it is no character.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9t\xc3\xa9", true},
        {"\xf0\x9f\x8e\xb5", true},
        {"\xef\xbf\xbf", true},
        {"\xc3", false},             // cut short
        {"\xe2\x82", false},         // cut short
        {"\xc0\xaf", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // surrogate
        {"\xf4\x90\x80\x80", false}, // beyond Unicode
        {"\x80", false},
        {"\xff", false},
        {"a\xc3(b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidUtf8(c.text), c.valid);
    }
}

TEST(SocketAddress, PathMustFitWithItsTerminator) {
    const std::size_t room = sizeof(sockaddr_un{}.sun_path);
    EXPECT_TRUE(makeSocketAddress(std::string(room - 1, 'a')));
    EXPECT_FALSE(makeSocketAddress(std::string(room, 'a')));
    EXPECT_FALSE(makeSocketAddress(""));
    // The explicit length keeps the zero byte inside the string. Read as a C string, the path
    // would end at /a and name another socket.
    EXPECT_FALSE(makeSocketAddress(std::string("/a\0b", 4)));
    const auto address = makeSocketAddress("/run/x.sock");
    ASSERT_TRUE(address);
    EXPECT_STREQ(address->sun_path, "/run/x.sock");
}

TEST(PrivateFolder, CreatedWhenMissingAndCheckedForOwnerAndMode) {
    test::TempDir dir;
    const auto fresh = dir / "fresh";
    EXPECT_TRUE(preparePrivateFolder(fresh));
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(preparePrivateFolder(fresh)); // and used again

    const auto open = dir / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    // The mode given to mkdir is narrowed by the umask, so chmod sets 0755 exactly.
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_FALSE(preparePrivateFolder(open));

    const auto link = dir / "link";
    // The link leads to a folder that passes by itself, so it is the link that gets refused.
    std::filesystem::create_directory_symlink(fresh, link);
    EXPECT_FALSE(preparePrivateFolder(link));

    EXPECT_FALSE(preparePrivateFolder("relative/folder"));
    EXPECT_FALSE(preparePrivateFolder(""));
    EXPECT_FALSE(preparePrivateFolder(dir / "no" / "parent"));

    // Giving a folder to another user takes root, so other users skip this part. The mode is 0700
    // as required, which leaves the owner as the reason for the refusal.
    if (::geteuid() == 0) {
        const auto foreign = dir / "foreign";
        ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(preparePrivateFolder(foreign));
    }
}

// The steps share one socket pair and depend on their order: each starts with what the one before
// left unread.
TEST(SocketReads, LinesAndCountsHaveLimitsAndDeadlines) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    UniqueFd a(pair[0]);
    UniqueFd b(pair[1]);
    // Header and body go out in one write, so a reader that took more than its line would swallow
    // part of hello.
    ASSERT_TRUE(writeAll(b.get(), "AMB1 OK 0 5\nhello", deadlineIn(5)));
    const auto line = readLine(a.get(), kMaxLineBytes, deadlineIn(5));
    ASSERT_TRUE(line.value);
    EXPECT_EQ(*line.value, "AMB1 OK 0 5");
    const auto body = readExactly(a.get(), 5, deadlineIn(5));
    ASSERT_TRUE(body.value);
    EXPECT_EQ(*body.value, "hello"); // nothing past the line feed was taken by readLine
    EXPECT_EQ(*readExactly(a.get(), 0, deadlineIn(5)).value, "");

    // Nothing comes: the deadline ends the wait.
    const auto silent = readLine(a.get(), kMaxLineBytes, deadlineIn(0.2));
    EXPECT_FALSE(silent.value);
    EXPECT_EQ(silent.failure, ReadFailure::timedOut);

    // At most maxLength - 1 bytes before the line feed.
    ASSERT_TRUE(writeAll(b.get(), "abcd\n", deadlineIn(5)));
    EXPECT_EQ(readLine(a.get(), 5, deadlineIn(5)).value, "abcd");
    ASSERT_TRUE(writeAll(b.get(), "abcde\n", deadlineIn(5)));
    // abcde uses up the limit of 5 before a line feed shows up. The read gives up there and leaves
    // the line feed in the socket for the next call.
    EXPECT_EQ(readLine(a.get(), 5, deadlineIn(5)).failure, ReadFailure::tooLong);
    EXPECT_EQ(readLine(a.get(), 5, deadlineIn(5)).value, ""); // what was left of that line
    // A limit of 0 has no room even for the line feed, so this fails as too long instead of
    // waiting for the deadline.
    EXPECT_EQ(readLine(a.get(), 0, deadlineIn(5)).failure, ReadFailure::tooLong);

    // The peer closes first.
    ASSERT_TRUE(writeAll(b.get(), "abc", deadlineIn(5)));
    b.reset();
    // Data sent before a close still arrives, so three bytes come and then the end of the stream.
    // Too few bytes are a failure, not a shorter value.
    const auto cut = readExactly(a.get(), 5, deadlineIn(5));
    EXPECT_FALSE(cut.value);
    EXPECT_EQ(cut.failure, ReadFailure::closed);
    EXPECT_EQ(readLine(a.get(), 10, deadlineIn(5)).failure, ReadFailure::closed);
}

} // namespace
} // namespace ambro
