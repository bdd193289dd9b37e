// The start-up of the built program on a virtual X display, with temporary HOME and XDG folders:
// the order of its first lines, the AAF service started, reused or failing, and the window
// ("Mirel", at least 630 by 700) that a close request only hides. The window is found through
// Xlib, as a window manager would see it; its picture goes to ui-review/startup-window.png.
#include "common/free_port.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Runs `step` until it gives true or `ms` pass, with the event loop turning.
template <class Step> bool waitUntil(Step step, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!step()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Whether our AAF service answers /health on the port.
bool serviceAnswers(quint16 port) {
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/health").arg(port))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->isFinished() &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                    reply->readAll().contains("REZ Udizoredu RIZ");
    reply->abort();
    reply->deleteLater();
    return ok;
}

struct XConnection {
    ::Display* handle = XOpenDisplay(nullptr);
    ~XConnection() {
        if (handle)
            XCloseDisplay(handle);
    }
};

struct FoundWindow {
    Window id;
    int width, height;
    bool mapped;
};

// The window's title as a window manager reads it: _NET_WM_NAME, else WM_NAME, of any type.
std::string windowTitle(::Display* display, Window window) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom name = XInternAtom(display, property, False);
        if (XGetWindowProperty(display, window, name, 0, 1024, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == 0 &&
            data) {
            std::string title(reinterpret_cast<const char*>(data), count);
            XFree(data);
            if (format == 8 && !title.empty())
                return title;
        }
    }
    return {};
}

std::optional<FoundWindow> findWindow(::Display* display, Window under, const char* title) {
    if (windowTitle(display, under) == title) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, under, &attributes))
            return FoundWindow{under, attributes.width, attributes.height,
                               attributes.map_state == IsViewable};
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, under, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<FoundWindow> found;
    for (unsigned i = 0; i < count && !found; ++i)
        found = findWindow(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

// What a window manager sends when the user closes a window.
void requestClose(::Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

QImage windowPicture(::Display* display, const FoundWindow& window) {
    XImage* image = XGetImage(display, window.id, 0, 0, unsigned(window.width),
                              unsigned(window.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage picture(window.width, window.height, QImage::Format_RGB32);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            picture.setPixel(x, y, QRgb(XGetPixel(image, x, y) | 0xFF000000u));
    XDestroyImage(image);
    return picture;
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ASSERT_NE(display.handle, nullptr) << "no X display: run under xvfb-run";
        port = common::free_loopback_port();
        for (const char* folder : {"data", "state", "config", "cache", "runtime"})
            ASSERT_TRUE(QDir(home.path()).mkpath(folder));
        QFile::setPermissions(home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_STATE_HOME", home.filePath("state"));
        environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
        environment.insert("XDG_CACHE_HOME", home.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        environment.insert("MIRELO_WEAVER_PORT", QString::number(port));
        environment.remove("MIRELO_WEAVER_PATH");
        environment.remove("QT_QPA_PLATFORM"); // the X display of xvfb-run
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000))
                app.kill();
            app.waitForFinished(2000);
        }
        // The application leaves the service running, as it should; the test does not.
        if (startedPid > 0)
            ::kill(pid_t(startedPid), SIGTERM);
        if (service.state() != QProcess::NotRunning) {
            service.terminate();
            service.waitForFinished(5000);
        }
    }

    void launch() {
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&app, &QProcess::readyRead, [this] {
            while (app.canReadLine())
                lines.append(QString::fromUtf8(app.readLine()).chopped(1));
        });
        app.start(QStringLiteral(MIRELO_EXE), {});
        ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    }

    // The index of the first line that starts with `prefix`, waiting up to `ms` for it.
    qsizetype waitForLine(const QString& prefix, int ms = 60000) {
        qsizetype at = -1;
        waitUntil(
            [&] {
                for (qsizetype i = 0; i < lines.size(); ++i)
                    if (lines[i].startsWith(prefix)) {
                        at = i;
                        return true;
                    }
                return app.state() == QProcess::NotRunning;
            },
            ms);
        return at;
    }

    std::optional<FoundWindow> waitForWindow(bool mapped, int ms = 20000) {
        std::optional<FoundWindow> window;
        waitUntil(
            [&] {
                window = findWindow(display.handle, DefaultRootWindow(display.handle), "Mirel");
                return window && window->mapped == mapped;
            },
            ms);
        return window;
    }

    std::string said() const { return lines.join('\n').toStdString(); }

    // The first lines in their order, the log file that holds them, and a shown window.
    void expectStartedAndShown() {
        const qsizetype support = waitForLine("App support dir: ");
        const qsizetype log = waitForLine("Log file: ");
        ASSERT_GE(support, 0) << said();
        ASSERT_EQ(log, support + 1) << said();
        const QString folder = home.filePath("data/mirelo");
        EXPECT_EQ(lines[support], "App support dir: " + folder);
        EXPECT_EQ(lines[log], "Log file: " + folder + "/mirel.log");

        const auto window = waitForWindow(true);
        ASSERT_TRUE(window && window->mapped) << said();
        EXPECT_GE(window->width, 630);
        EXPECT_GE(window->height, 700);

        QFile file(folder + "/mirel.log");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.section(u'\n', 0, 0).endsWith(" ==== Mirel session start ===="))
            << text.toStdString();
        EXPECT_TRUE(text.contains(" App support dir: " + folder + "\n"));
    }

    QTemporaryDir home;
    XConnection display;
    quint16 port = 0;
    QProcessEnvironment environment;
    QProcess app;
    QProcess service;
    QStringList lines;
    qint64 startedPid = 0;
};

TEST_F(Startup, StartsTheServiceShowsTheWindowAndCloseOnlyHidesIt) {
    launch();
    expectStartedAndShown();
    const qsizetype started = waitForLine("Server process started with PID: ");
    ASSERT_GE(started, 0) << said();
    startedPid = lines[started].section(": ", 1).toLongLong();
    EXPECT_GT(startedPid, 0);
    EXPECT_TRUE(serviceAnswers(port));
    EXPECT_LT(waitForLine("REZ Adirad failed to start.", 0), 0);

    const auto window = waitForWindow(true);
    ASSERT_TRUE(window);
    QTimer::singleShot(0, [] {}); // let the first page paint
    waitUntil([] { return false; }, 500);
    const QImage picture = windowPicture(display.handle, *window);
    ASSERT_FALSE(picture.isNull());
    QDir().mkpath(REVIEW_DIR);
    EXPECT_TRUE(picture.save(QStringLiteral(REVIEW_DIR "/startup-window.png")));

    requestClose(display.handle, window->id);
    const auto hidden = waitForWindow(false);
    ASSERT_TRUE(hidden && !hidden->mapped) << "closing must hide the window";
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(app.state(), QProcess::Running) << "closing must not end the program";
    EXPECT_TRUE(serviceAnswers(port)) << "nor the service";
}

TEST_F(Startup, ReusesAServiceThatAlreadyAnswers) {
    QProcessEnvironment serviceEnvironment = environment;
    service.setProcessEnvironment(serviceEnvironment);
    service.start(QStringLiteral(WEAVER_EXE), {QStringLiteral("--port"), QString::number(port)});
    ASSERT_TRUE(service.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return serviceAnswers(port); }, 30000));

    launch();
    expectStartedAndShown();
    EXPECT_GE(waitForLine("REZ Adirad already running"), 0) << said();
    EXPECT_LT(waitForLine("Server process started with PID: ", 0), 0) << said();
}

TEST_F(Startup, AServiceThatCannotStartStillLeavesTheWindowShown) {
    // A program file that cannot be run: the start fails at once.
    const QString broken = home.filePath("broken-weaver");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    environment.insert("MIRELO_WEAVER_PATH", broken);

    launch();
    EXPECT_GE(waitForLine("REZ Adirad failed to start."), 0) << said();
    expectStartedAndShown();
    const QString log = home.filePath("data/mirelo/mirel.log");
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains(" REZ Adirad failed to start.\n"));
}

} // namespace
