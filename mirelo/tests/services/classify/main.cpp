// Test entry: an event loop without a display, on which the awaited classifier runs and
// the child processes report back. The plug-in's compiled knowledge-base cache goes to a
// private folder, never to the user's own caches.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir caches;
    if (caches.isValid())
        qputenv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
