/*
 * Checks that a bridge turns each new notifier value into one changed signal, after which a slot
 * can read that value from the notifier. The bridge holds a subscription for as long as it lives.
 * Either side may be destroyed first, and the last two tests take one order each.
 */
#include "ui/common/notifier_bridge.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace mirelo {
namespace {

TEST(NotifierBridge, EmitsOncePerNewValue) {
    ValueNotifier<int> notifier(0);
    NotifierBridge bridge(notifier);
    QSignalSpy changed(&bridge, &NotifierBridge::changed);
    int seen = -1;
    QObject::connect(&bridge, &NotifierBridge::changed, [&] { seen = notifier.value(); });

    notifier.setValue(1);
    notifier.setValue(2);

    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(seen, 2);
}

TEST(NotifierBridge, TheSubscriptionEndsWithTheBridge) {
    ValueNotifier<int> notifier(0);
    int calls = 0;
    {
        QObject owner;
        auto* bridge = new NotifierBridge(notifier, &owner);
        QObject::connect(bridge, &NotifierBridge::changed, [&] { ++calls; });
        notifier.setValue(1);
        ASSERT_EQ(calls, 1);
    }
    // The bridge went with its parent: telling the notifier's listeners reaches nothing.
    notifier.setValue(2);
    EXPECT_EQ(calls, 1);

    // A listener that subscribed later is still told.
    int later = 0;
    const Subscription subscription = notifier.listen([&](const int&) { ++later; });
    notifier.setValue(3);
    EXPECT_EQ(later, 1);
}

TEST(NotifierBridge, TheNotifierMayGoFirst) {
    auto notifier = std::make_unique<ValueNotifier<int>>(0);
    auto bridge = std::make_unique<NotifierBridge>(*notifier);
    QSignalSpy changed(bridge.get(), &NotifierBridge::changed);
    notifier->setValue(1);
    // From here the bridge outlives what it subscribed to, so ending its subscription must not
    // reach into the destroyed notifier. The spy keeps its count after both are gone.
    notifier.reset();
    bridge.reset();
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace mirelo
