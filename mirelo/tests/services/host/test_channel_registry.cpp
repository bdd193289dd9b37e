// The in-process host channels: method calls reach their handler by name, event streams
// deliver to their listeners until they cancel.
#include "services/host/channel_registry.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo::host {
namespace {

using channel::Value;

TEST(HostChannelRegistry, CallsReachTheHandlerOfTheirChannel) {
    ChannelRegistry registry;
    registry.setMethodHandler(
        "a", [](const channel::MethodCall& call) -> QCoro::Task<channel::Reply> {
            co_return channel::Success{Value(call.method + ":" + call.arguments.asText())};
        });
    auto reply = QCoro::waitFor(registry.invokeMethod("a", "hello", "x"));
    EXPECT_EQ(reply, channel::Reply(channel::Success{Value("hello:x")}));

    // An unknown channel, and one whose handler was removed, are not implemented.
    EXPECT_TRUE(std::holds_alternative<channel::NotImplemented>(
        QCoro::waitFor(registry.invokeMethod("b", "hello"))));
    registry.setMethodHandler("a", {});
    EXPECT_FALSE(registry.hasMethodHandler("a"));
    reply = QCoro::waitFor(registry.invokeMethod("a", "hello"));
    EXPECT_TRUE(std::holds_alternative<channel::NotImplemented>(reply));
    EXPECT_EQ(describeFailure(reply), "no handler for this method");
    EXPECT_EQ(describeFailure(channel::Error{"io", "gone", {}}), "io: gone");
}

TEST(HostChannelRegistry, EventsReachListenersUntilTheyCancel) {
    ChannelRegistry registry;
    std::vector<std::shared_ptr<EventSink>> sinks;
    std::vector<Value> cancelled;
    registry.setStreamHandler(
        "events", {[&](const Value&, std::shared_ptr<EventSink> sink) { sinks.push_back(sink); },
                   [&](const Value& arguments) { cancelled.push_back(arguments); }});

    std::vector<Value> first, second;
    std::vector<std::string> errors;
    int done = 0;
    Subscription a = registry.listen("events",
                                     {[&](const Value& v) { first.push_back(v); },
                                      [&](const channel::Error& e) { errors.push_back(e.code); },
                                      [&] { ++done; }},
                                     Value("a"));
    {
        Subscription b = registry.listen(
            "events", {[&](const Value& v) { second.push_back(v); }, {}, {}}, Value("b"));
        ASSERT_EQ(sinks.size(), 2u);
        sinks[0]->success(1);
        sinks[1]->success(2);
    }
    // b went out of scope: its sink delivers nothing any more.
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0], Value("b"));
    sinks[1]->success(3);
    sinks[0]->error(channel::Error{"bad", std::nullopt, {}});
    sinks[0]->endOfStream();
    sinks[0]->success(4); // after the end of the stream
    EXPECT_EQ(first, std::vector<Value>{Value(1)});
    EXPECT_EQ(second, std::vector<Value>{Value(2)});
    EXPECT_EQ(errors, std::vector<std::string>{"bad"});
    EXPECT_EQ(done, 1);

    // Moving a subscription keeps one listener; cancelling twice cancels once.
    Subscription moved = std::move(a);
    EXPECT_FALSE(a.active());
    moved.cancel();
    moved.cancel();
    EXPECT_EQ(cancelled.size(), 2u);
}

} // namespace
} // namespace mirelo::host
