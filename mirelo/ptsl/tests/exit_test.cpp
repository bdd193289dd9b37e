// A call whose answer comes after the application object is gone, as when the program exits
// while a call still waits on the network: the answer is dropped and the program goes on. A
// program of its own, as the test makes and destroys the application object.
#include "ptsl_client.h"

#include "standin.h"

#include "wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace mirelo {
namespace {

using std::chrono::milliseconds;

TEST(PtslClientExit, AnAnswerAfterTheApplicationIsGoneIsDropped) {
    standin::Standin standin{standin::Config{}};
    {
        int argc = 1;
        char name[] = "mirelo_ptsl_exit_tests";
        char* argv[] = {name, nullptr};
        // On the heap, so that what a late answer would reach is freed memory.
        auto app = std::make_unique<QCoreApplication>(argc, argv);
        milliseconds wait{5000};
        PtslClientOptions options;
        options.port = standin.port();
        options.log = [](std::string_view) {};
        options.waitFor = [&wait](std::chrono::seconds) { return wait; };
        PtslClient client(options);
        test::wait(client.connect());
        standin.control({{"action", "set_fault"},
                         {"command", "HostReadyCheck"},
                         {"fault", {{"delay_ms", 300}, {"times", 1}}}});
        wait = milliseconds(50);
        EXPECT_THROW(test::wait(client.hostReadyCheck()), PtslTimeout);
    }
    // gRPC finishes the call now, on its own thread.
    std::this_thread::sleep_for(milliseconds(800));
    const auto log = standin.control({{"action", "request_log"}})["requests"];
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().value("command", std::string()), "HostReadyCheck");
}

} // namespace
} // namespace mirelo
