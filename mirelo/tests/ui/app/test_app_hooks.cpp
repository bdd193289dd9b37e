// The process hooks: an error that escapes a slot or a task nobody awaits is reported as
// "UNCAUGHT: " with a stack, in the log file and on the console, and the program goes on; Qt's
// own messages and every printed line reach the log too.
#include "core/support/detached_task.h"
#include "io/log_file_service.h"
#include "ui/app/app_hooks.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace mirelo {
namespace {

class AppHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        log.init(folder.path());
        ASSERT_TRUE(log.isOpen());
        hooks = std::make_unique<AppHooks>(log);
    }

    QString logText() const {
        QFile file(folder.filePath("mirel.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return logText().contains(text); }, 5000);
    }

    QTemporaryDir folder;
    LogFileService log;
    std::unique_ptr<AppHooks> hooks;
};

TEST_F(AppHooksTest, ErrorEscapingASlotIsReportedAndTheLoopGoesOn) {
    QObject receiver;
    QTimer::singleShot(0, &receiver, [] { throw std::runtime_error("the slot failed"); });
    bool later = false;
    QTimer::singleShot(20, &receiver, [&] { later = true; });

    ASSERT_TRUE(waitForLog(QStringLiteral("UNCAUGHT: the slot failed\n")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 5000)) << "the event loop stopped";
    // A stack follows the error line: numbered frames.
    const QString text = logText();
    const qsizetype at = text.indexOf(QStringLiteral("UNCAUGHT: the slot failed\n"));
    EXPECT_TRUE(text.mid(at).contains(QStringLiteral("\n#0 "))) << text.toStdString();
}

TEST_F(AppHooksTest, ErrorOfATaskNobodyAwaitsIsReportedWithTheCapturesAlive) {
    // The captured text must outlive the callable's first suspension.
    auto seen = std::make_shared<std::string>();
    fireAndForget([seen, word = std::string("kept")]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        *seen = word;
        throw std::runtime_error("the task failed after its await");
    });
    ASSERT_TRUE(waitForLog(QStringLiteral("UNCAUGHT: the task failed after its await\n")));
    EXPECT_EQ(*seen, "kept");

    // A task handed over as it is, throwing something that is not a std::exception, and one
    // that throws before its first suspension.
    const auto failing = []() -> QCoro::Task<int> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw 42;
    };
    fireAndForget(failing());
    ASSERT_TRUE(waitForLog(QStringLiteral("UNCAUGHT: an exception of type")));
    fireAndForget([]() -> QCoro::Task<> { throw std::logic_error("at once"); });
    ASSERT_TRUE(waitForLog(QStringLiteral("UNCAUGHT: at once\n")));

    // A task that ends well reports nothing.
    bool done = false;
    fireAndForget([&done]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        done = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(logText().count(QStringLiteral("UNCAUGHT: ")), 3);
}

TEST_F(AppHooksTest, PrintedLinesAndQtMessagesReachTheLog) {
    hooks->print()(QStringLiteral("[AAF] a printed line"));
    qWarning("a warning from Qt");
    qDebug("a debug message");
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral(" [AAF] a printed line\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" [Qt] warning: a warning from Qt\n")));
    EXPECT_TRUE(text.contains(QStringLiteral(" [Qt] a debug message\n")));
}

TEST_F(AppHooksTest, AfterTheHooksEndReportsGoToTheConsoleAlone) {
    hooks.reset();
    reportUncaught(QStringLiteral("nobody logs this"));
    qWarning("nor this");
    EXPECT_FALSE(logText().contains(QStringLiteral("nobody logs this")));
    EXPECT_FALSE(logText().contains(QStringLiteral("nor this")));
}

} // namespace
} // namespace mirelo
