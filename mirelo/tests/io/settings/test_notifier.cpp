/*
 * Checks value holders that tell listeners about changes. ValueNotifier calls them on setValue
 * until their Subscription is cancelled or destroyed. PersistedNotifier adds a file: it starts
 * with the defaults, queues its read for a later turn of the event loop and writes at once on
 * save. The tests therefore call processEvents where the load is to happen, and what they do
 * before that call is the point of several of them.
 */
#include "core/state/notifier.h"
#include "io/settings/persisted_notifier.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

TEST(Notifier, TellsListenersInOrderUntilTheyUnsubscribe) {
    ValueNotifier<int> notifier(1);
    std::vector<std::string> seen;
    auto first = notifier.listen([&](const int& v) { seen.push_back("a" + std::to_string(v)); });
    {
        // `second` lives only in this block, and its destructor unsubscribes it. It hears 2 but
        // not 3, while `first` hears both until it is cancelled before 4.
        auto second =
            notifier.listen([&](const int& v) { seen.push_back("b" + std::to_string(v)); });
        notifier.setValue(2);
    }
    notifier.setValue(3);
    first.cancel();
    notifier.setValue(4);
    EXPECT_EQ(seen, (std::vector<std::string>{"a2", "b2", "a3"}));
    EXPECT_EQ(notifier.value(), 4);
}

TEST(Notifier, ListenerSeesTheNewValueAndMayCancelOthers) {
    ValueNotifier<QString> notifier(QStringLiteral("old"));
    // Declared before `first`, whose listener captures it by reference, and filled only after that
    // listener is registered.
    Subscription later;
    int laterCalls = 0;
    QString seenInListener;
    auto first = notifier.listen([&](const QString& v) {
        seenInListener = notifier.value();
        EXPECT_EQ(v, notifier.value());
        later.cancel(); // a listener told before may end a later one
    });
    later = notifier.listen([&](const QString&) { ++laterCalls; });
    notifier.setValue(QStringLiteral("new"));
    EXPECT_EQ(seenInListener, QStringLiteral("new"));
    // The cancel happens while the notifier is going through its listeners, so it must take effect
    // in the same round and not from the next change on.
    EXPECT_EQ(laterCalls, 0);
}

TEST(Notifier, SubscriptionMayOutliveItsNotifier) {
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> listenerState = token;
    Subscription subscription;
    {
        ValueNotifier<int> notifier(0);
        // The token moves into the listener, which then holds the only strong reference. The weak
        // pointer thus shows exactly when the listener is destroyed.
        subscription = notifier.listen([token = std::move(token)](const int& v) { *token = v; });
        notifier.setValue(5);
        EXPECT_EQ(*listenerState.lock(), 5);
    }
    // The subscription still holds the listener; cancelling must release it without touching
    // the destroyed notifier (AddressSanitizer reports a use after scope if it does).
    EXPECT_FALSE(listenerState.expired());
    subscription.cancel();
    EXPECT_TRUE(listenerState.expired());
    subscription.cancel(); // a second cancel is harmless
}

// A persisted number stored as decimal text.
SettingsCodec<int> numberCodec() {
    return {[](const QByteArray& bytes) -> Result<int> {
                bool ok = false;
                // Trimming lets a final newline pass. Any other stray text clears `ok` and becomes
                // an error instead of the 0 that toInt returns.
                const int value = bytes.trimmed().toInt(&ok);
                if (!ok)
                    return Error{QStringLiteral("not a number")};
                return value;
            },
            [](const int& value) { return QByteArray::number(value); }};
}

class PersistedNotifierTest : public ::testing::Test {
protected:
    // The folder "sub" is not made by the fixture: writeFile makes it, and otherwise save has to.
    QString path() const { return dir.filePath(QStringLiteral("sub/number.json")); }
    void writeFile(const QByteArray& content) {
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray readFile() {
        QFile file(path());
        // The marker text tells a file that is not there from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    PrintFn recorder() {
        return [this](const QString& line) { printed.append(line); };
    }

    QTemporaryDir dir;
    QStringList printed;
};

TEST_F(PersistedNotifierTest, StartsFromDefaultsAndLoadsOnALaterTurn) {
    writeFile("42");
    PersistedNotifier<int> notifier(path(), 7, numberCodec(), recorder());
    std::vector<int> seen;
    auto sub = notifier.listen([&](const int& v) { seen.push_back(v); });
    EXPECT_EQ(notifier.value(), 7);
    EXPECT_FALSE(notifier.isLoaded());
    QCoreApplication::processEvents();
    EXPECT_TRUE(notifier.isLoaded());
    EXPECT_EQ(notifier.value(), 42);
    // One call, for the loaded 42. Subscribing does not report the default 7.
    EXPECT_EQ(seen, std::vector<int>{42});
}

TEST_F(PersistedNotifierTest, MissingOrBadFileKeepsDefaults) {
    {
        PersistedNotifier<int> notifier(path(), 7, numberCodec(), recorder());
        QCoreApplication::processEvents();
        EXPECT_EQ(notifier.value(), 7);
        EXPECT_TRUE(printed.isEmpty()); // a first start has no file: nothing to report
    }
    writeFile("not json");
    PersistedNotifier<int> notifier(path(), 7, numberCodec(), recorder());
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.value(), 7);
    // One line although two notifiers ran: only the file that exists and cannot be decoded is
    // reported.
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.front().contains(QStringLiteral("not a number")));
    EXPECT_EQ(readFile(), QByteArray("not json")); // the user's file is left as it was
}

TEST_F(PersistedNotifierTest, SaveBeforeTheLoadWinsOverTheFile) {
    writeFile("42");
    PersistedNotifier<int> notifier(path(), 7, numberCodec(), recorder());
    // The load is still queued here. If it ran as usual afterwards, it would bring 42 back over
    // the saved 9.
    ASSERT_TRUE(notifier.save(9).ok());
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.value(), 9);
    EXPECT_EQ(readFile(), QByteArray("9"));
}

TEST_F(PersistedNotifierTest, SaveCreatesTheFolderAndReportsFailure) {
    PersistedNotifier<int> notifier(path(), 7, numberCodec(), recorder());
    ASSERT_TRUE(notifier.save(5).ok());
    EXPECT_EQ(readFile(), QByteArray("5"));

    // A folder where the file should be: the write fails and says so.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QDir().mkpath(blocked);
    PersistedNotifier<int> stuck(blocked, 7, numberCodec(), recorder());
    const Result<void> result = stuck.save(6);
    EXPECT_FALSE(result.ok());
    // The new value holds in memory even though it could not be written, so callers learn of the
    // failure only from the result.
    EXPECT_EQ(stuck.value(), 6);
}

TEST_F(PersistedNotifierTest, DestroyedBeforeItsLoadRunsIsSafe) {
    writeFile("42");
    int decodes = 0;
    SettingsCodec<int> counting = numberCodec();
    // `inner` copies the old decoder before the assignment replaces it; calling counting.decode
    // from inside would call this lambda again.
    counting.decode = [&decodes, inner = counting.decode](const QByteArray& bytes) {
        ++decodes;
        return inner(bytes);
    };
    // The survivor proves that the turn really ran queued loads. Without it, a count of zero could
    // also mean that nothing was processed.
    PersistedNotifier<int> survivor(path(), 7, counting, recorder());
    { PersistedNotifier<int> notifier(path(), 7, counting, recorder()); }
    QCoreApplication::processEvents();
    // Only the living notifier read its file; the queued load of the dead one was dropped.
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(survivor.value(), 42);
    EXPECT_TRUE(printed.isEmpty());
}

} // namespace
} // namespace mirelo
