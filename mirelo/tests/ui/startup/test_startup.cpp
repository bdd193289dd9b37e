// The start-up of the built program on a virtual X display, with temporary HOME and XDG folders:
// the order of its first lines, the AAF service started, reused or failing, and the window
// ("Mirel", at least 630 by 700) that a close request only hides. The window is found through
// Xlib, as a window manager would see it; its picture goes to ui-review/startup-window.png.
// The program starts signed in (a user signed up through the embedded backend beforehand), and a
// second copy hands a sign-in link to the running one. Then the program used as a user would: a
// real AAF dropped on the starting page through the desktop's drag and drop protocol, analysed
// and classified to the timeline, its recent entry written, a clip dragged to another track and
// Ctrl+Z taking the move back (XTest input). And the main road to its end, with the Pro Tools
// stand-in in this process: after the move, Next through the session data page (options changed
// with the mouse and keys) and the splitter to the import into the stand-in's open session.
#include "common/build_paths.hpp"
#include "common/free_port.hpp"

#include "local_accounts.h"
#include "standin.h"
#include "standin_session.h"
#include "support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// One connection to the X server for the whole program, kept open between tests: a server
// left without clients starts over, and a connection asked for in that moment can be refused.
// A refusal is tried again for a few seconds before the tests give up on the display.
::Display* sharedDisplay() {
    static ::Display* const display = [] {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::Display* opened = XOpenDisplay(nullptr))
                return opened;
            QThread::msleep(100);
        }
        return static_cast<::Display*>(nullptr);
    }();
    return display;
}

struct XConnection {
    ::Display* handle = sharedDisplay();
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

// The window's top-left corner on the root window.
QPoint rootPosition(::Display* display, Window window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

// Drops files on a window as a desktop file manager does: the drag and drop protocol of X
// (XDND) from a window of our own, which hands the list of file addresses over as the selection
// when the target asks for it. `turn` keeps the caller's event loop going while we wait.
class FileDragSource {
public:
    FileDragSource(::Display* display, std::function<void()> turn)
        : display_(display), turn_(std::move(turn)),
          window_(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)) {}
    ~FileDragSource() { XDestroyWindow(display_, window_); }

    // Drags `paths` to the root position `at` over `target`, drops them and waits until the
    // target says it is done. Whether the target accepted the drop.
    bool drop(Window target, QPoint at, const QStringList& paths) {
        QByteArray uris;
        for (const QString& path : paths)
            uris += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        const Atom selection = atom("XdndSelection");
        const Atom uriList = atom("text/uri-list");
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        const long version = std::min(5L, awareVersion(target));
        if (version < 0)
            return false;
        send(target, "XdndEnter", {long(window_), version << 24, long(uriList), 0, 0});
        send(target, "XdndPosition",
             {long(window_), 0, (long(at.x()) << 16) | long(at.y()), CurrentTime,
              long(atom("XdndActionCopy"))});
        std::optional<bool> accepted;
        bool finished = false;
        const auto pump = [&](Atom wanted) {
            return waitUntil(
                [&] {
                    turn_();
                    while (XPending(display_)) {
                        XEvent event;
                        XNextEvent(display_, &event);
                        // The connection outlives each test: what was meant for an earlier
                        // drag's window is not this drag's answer.
                        if (event.xany.window != window_)
                            continue;
                        if (event.type == SelectionRequest)
                            answer(event.xselectionrequest, uris, uriList);
                        else if (event.type == ClientMessage &&
                                 event.xclient.message_type == atom("XdndStatus"))
                            accepted = (event.xclient.data.l[1] & 1) != 0;
                        else if (event.type == ClientMessage &&
                                 event.xclient.message_type == atom("XdndFinished"))
                            finished = true;
                    }
                    return wanted == atom("XdndStatus") ? accepted.has_value() : finished;
                },
                20000);
        };
        if (!pump(atom("XdndStatus")) || !*accepted) {
            send(target, "XdndLeave", {long(window_), 0, 0, 0, 0});
            XFlush(display_);
            return false;
        }
        send(target, "XdndDrop", {long(window_), 0, CurrentTime, 0, 0});
        return pump(atom("XdndFinished"));
    }

private:
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // The protocol version the window speaks; -1 when it takes no drops.
    long awareVersion(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long version = -1;
        if (XGetWindowProperty(display_, window, atom("XdndAware"), 0, 1, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == 0 &&
            data) {
            if (count == 1 && format == 32)
                version = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return version;
    }

    void send(Window target, const char* message, std::array<long, 5> values) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = atom(message);
        event.xclient.format = 32;
        for (int i = 0; i < 5; ++i)
            event.xclient.data.l[i] = values[size_t(i)];
        XSendEvent(display_, target, False, NoEventMask, &event);
        XFlush(display_);
    }

    void answer(const XSelectionRequestEvent& request, const QByteArray& uris, Atom uriList) {
        const Atom property = request.property ? request.property : request.target;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == uriList) {
            XChangeProperty(display_, request.requestor, property, uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uris.constData()),
                            int(uris.size()));
            reply.xselection.property = property;
        } else if (request.target == atom("TARGETS")) {
            const Atom targets[] = {atom("TARGETS"), uriList};
            XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
            reply.xselection.property = property;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    ::Display* display_;
    std::function<void()> turn_;
    Window window_;
};

// Input as the keyboard and mouse give it, through the server's XTest extension.
void movePointer(::Display* display, QPoint at) {
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XFlush(display);
}
void pressButton(::Display* display, bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}
void pressKeys(::Display* display, std::initializer_list<KeySym> keys) {
    for (KeySym key : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
    XFlush(display);
}

// A click of the first mouse button at the root position `at`.
void clickAt(::Display* display, QPoint at) {
    movePointer(display, at);
    pressButton(display, true);
    pressButton(display, false);
}

// Whether a pixel stands out from `ground` (the page, or a row's own ground).
bool standsOut(QRgb pixel, QRgb ground) {
    return std::abs(qRed(pixel) - qRed(ground)) + std::abs(qGreen(pixel) - qGreen(ground)) +
               std::abs(qBlue(pixel) - qBlue(ground)) >
           60;
}

// The vertical runs of pixels in column `x` that stand out from the page, at least `minimum`
// high: the coloured edges of the timeline's track headers, one per row.
QList<std::pair<int, int>> edgeRuns(const QImage& picture, int x, int minimum) {
    const QRgb page = 0xFF1B1D21;
    QList<std::pair<int, int>> runs;
    int start = -1;
    for (int y = 0; y <= picture.height(); ++y) {
        const bool on = y < picture.height() && standsOut(picture.pixel(x, y), page);
        if (on && start < 0)
            start = y;
        if (!on && start >= 0) {
            if (y - start >= minimum)
                runs.append({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

// Points to grab the clips drawn on the row line `y` right of `left` by: near both ends of each
// run of pixels that stand out from the row's ground (clips that touch make one run).
QList<QPoint> clipsOnRow(const QImage& picture, int y, int left) {
    const QRgb ground = picture.pixel(picture.width() - 40, y);
    QList<QPoint> points;
    for (int x = left; x < picture.width() - 40; ++x) {
        if (!standsOut(picture.pixel(x, y), ground))
            continue;
        int end = x;
        while (end + 1 < picture.width() && standsOut(picture.pixel(end + 1, y), ground))
            ++end;
        const int inset = std::min(10, (end - x) / 2);
        points.append(QPoint(x + inset, y));
        if (end - inset > x + inset)
            points.append(QPoint(end - inset, y));
        x = end;
    }
    return points;
}

// Whether `pixel` is `colour` within `tolerance` on each channel.
bool near(QRgb pixel, QRgb colour, int tolerance) {
    return std::abs(qRed(pixel) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(colour)) <= tolerance;
}

// The boxes where `picture`, inside `area`, has the colour `colour` (within 3 on each channel)
// in columns at least `height` high: a control's face (the text on it splits it into columns of
// the same height, joined again here), a toggle's knob. Top to bottom.
QList<QRect> boxesOf(const QImage& picture, QRect area, QRgb colour, int height) {
    area &= picture.rect();
    QList<QRect> boxes;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (!near(picture.pixel(x, y), colour, 3))
                continue;
            int end = y;
            while (end + 1 <= area.bottom() && near(picture.pixel(x, end + 1), colour, 3))
                ++end;
            if (end - y + 1 >= height)
                boxes.append(QRect(x, y, 1, end - y + 1));
            y = end;
        }
    }
    // Neighbouring columns that overlap, or columns of one height on one line, are one box.
    const auto belong = [](const QRect& a, const QRect& b) {
        const bool overlap = a.top() <= b.bottom() && b.top() <= a.bottom();
        const bool touch = b.left() - a.right() <= 1 && a.left() - b.right() <= 1;
        return (overlap && touch) ||
               (std::abs(a.top() - b.top()) <= 2 && std::abs(a.bottom() - b.bottom()) <= 2);
    };
    for (bool joined = true; joined;) {
        joined = false;
        for (qsizetype i = 0; i < boxes.size() && !joined; ++i)
            for (qsizetype j = i + 1; j < boxes.size() && !joined; ++j)
                if (belong(boxes[i], boxes[j])) {
                    boxes[i] |= boxes.takeAt(j);
                    joined = true;
                }
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    return boxes;
}

// The timeline zoomed in (T) until a second is some 30 pixels, then the playhead sent a second
// on (Right), which brings the view to the start, and back (Return): the fixtures' clips last a
// second.
void zoomInAtTheStart(::Display* display) {
    for (int press = 0; press < 12; ++press) {
        pressKeys(display, {XK_t});
        waitUntil([] { return false; }, 60);
    }
    pressKeys(display, {XK_Right});
    waitUntil([] { return false; }, 700);
    pressKeys(display, {XK_Return});
    waitUntil([] { return false; }, 700);
}

// With the move tool, a clip of the zoomed timeline `picture` dragged straight down or up to
// another of the track rows `rows`; a row refuses a clip that would overlap one of its own, so
// each clip is tried on each other row until one takes it. The line the program printed for
// the move ("Recorded movement: ..."); empty when no drag was taken.
QString dragAClipToAnotherRow(::Display* display, QPoint origin, const QImage& picture,
                              const QList<std::pair<int, int>>& rows, const QStringList& lines) {
    const auto middle = [](const std::pair<int, int>& row) { return (row.first + row.second) / 2; };
    const auto movedSince = [&](qsizetype from) {
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].startsWith("Recorded movement: "))
                return lines[i];
        return QString();
    };
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Right of the playhead at the timeline's start.
        for (const QPoint& clip : clipsOnRow(picture, middle(rows[r]), 236)) {
            for (qsizetype q = 0; q < rows.size(); ++q) {
                if (q == r)
                    continue;
                const qsizetype before = lines.size();
                movePointer(display, origin + clip);
                pressButton(display, true);
                for (int step = 1; step <= 10; ++step) {
                    const int y = clip.y() + (middle(rows[q]) - clip.y()) * step / 10;
                    movePointer(display, origin + QPoint(clip.x(), y));
                    waitUntil([] { return false; }, 30);
                }
                pressButton(display, false);
                QString moved;
                if (waitUntil([&] { return !(moved = movedSince(before)).isEmpty(); }, 1500))
                    return moved;
            }
        }
    }
    return {};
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
        // The program opens signed in, on the home page, as a returning user's does.
        ASSERT_TRUE(QDir().mkpath(supportPath()));
        mirelo::testing_support::prepareSignedInUser(supportPath());
    }

    QString supportPath() const { return home.filePath("data/mirelo"); }

    // Starts a second copy of the program with `link`; its exit code (-1: it did not end).
    int startSecondCopy(const QString& link) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromUtf8(MIRELO_EXE), {link});
        if (!second.waitForFinished(15000)) {
            second.kill();
            second.waitForFinished(2000);
            return -1;
        }
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    // The usage events in the embedded backend's table, as "<name> <e-mail>".
    QStringList loggedEvents() {
        QTemporaryDir elsewhere;
        const auto reader = mirelo::LocalBackend::create(
            mirelo::testing_support::secondClientConfig(supportPath(), elsewhere.path()));
        if (!mirelo::testing_support::awaitTask(reader->initialize()))
            return {};
        const auto rows = mirelo::testing_support::awaitTask(
            reader->readTable(QStringLiteral("mirel"), QStringLiteral("logs")));
        QStringList events;
        for (const auto& row : rows ? *rows : QList<mirelo::Json>{})
            events << QString::fromStdString(row["event_name"].get<std::string>() + " " +
                                             row["email"].get<std::string>());
        return events;
    }

    qsizetype countLines(const QString& prefix) const {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& l) { return l.startsWith(prefix); });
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
        app.start(QString::fromUtf8(MIRELO_EXE), {});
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

    // Starts the program and waits until the starting page has painted in its window; the
    // weaver the program started is remembered, as it outlives the program and the test stops it.
    void launchToStartingPage(std::optional<FoundWindow>& window) {
        launch();
        expectStartedAndShown();
        ASSERT_GE(waitForLine("Hotkeys registered: Cmd+Z (Undo), Cmd+Shift+Z (Redo)"), 0) << said();
        if (const qsizetype started = waitForLine("Server process started with PID: ", 0);
            started >= 0)
            startedPid = lines[started].section(": ", 1).toLongLong();
        window = waitForWindow(true);
        ASSERT_TRUE(window);
        waitUntil([] { return false; }, 800); // the starting page paints
        window = waitForWindow(true);
    }

    // Starts the program and drops `paths` on its starting page, above the panels, as a file
    // manager does; `origin` is the window's top-left corner on the screen.
    void launchAndDrop(std::optional<FoundWindow>& window, QPoint& origin,
                       const QStringList& paths) {
        launchToStartingPage(window);
        if (HasFatalFailure())
            return;
        origin = rootPosition(display.handle, window->id);
        FileDragSource source(display.handle, [] { QCoreApplication::processEvents(); });
        ASSERT_TRUE(source.drop(window->id, origin + QPoint(window->width / 2, 70), paths))
            << said();
    }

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
    // The stored session is restored: the home page, not a sign-in page.
    ASSERT_GE(waitForLine("[AuthGate] Signed in; showing the home page"), 0) << said();
    QTimer::singleShot(0, [] {}); // let the first page paint
    waitUntil([] { return false; }, 500);
    const QImage picture = windowPicture(display.handle, *window);
    ASSERT_FALSE(picture.isNull());
    QDir().mkpath(REVIEW_DIR);
    EXPECT_TRUE(
        picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-window.png")));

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
    service.start(QString::fromUtf8(WEAVER_EXE), {QStringLiteral("--port"), QString::number(port)});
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

// A second copy started with a sign-in link hands it to the running one and ends: the link signs
// in while nobody is signed in and is ignored while somebody is; no token reaches the log.
TEST_F(Startup, ASecondCopyHandsItsSignInLinkToTheRunningOne) {
    ASSERT_TRUE(QFile::remove(supportPath() + "/session.json")); // signed out
    launch();
    expectStartedAndShown();
    ASSERT_GE(waitForLine("[AuthGate] tryAutoLogin completed, screen: AuthScreen.signup"), 0)
        << said();

    const QString first = mirelo::testing_support::signInElsewhere(supportPath());
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(startSecondCopy("mirel://signin?token=" + first), 0);
    ASSERT_GE(waitForLine("[AuthGate] Signed in; showing the home page", 20000), 0) << said();

    const QString second = mirelo::testing_support::signInElsewhere(supportPath());
    EXPECT_EQ(startSecondCopy("mirel://signin?token=" + second), 0);
    ASSERT_GE(waitForLine("[AuthGate] Deep link sign-in ignored: a user is signed in", 20000), 0)
        << said();
    EXPECT_EQ(countLines("[AuthGate] Signed in; showing the home page"), 1);
    EXPECT_EQ(countLines("[AuthGate] Deep link received: mirel://signin?token=…"), 2) << said();

    QFile log(supportPath() + "/mirel.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("[AuthGate] Deep link sign-in with token"));
    EXPECT_FALSE(text.contains(first.toUtf8()));
    EXPECT_FALSE(text.contains(second.toUtf8()));
}

// The bounding box's centre of the bright accent pixels: the dialog's primary button.
std::optional<QPoint> accentButton(const QImage& picture) {
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qRed(p) > 220 && qGreen(p) < 110 && qBlue(p) < 60)
                box |= QRect(x, y, 1, 1);
        }
    if (box.width() < 20 || box.height() < 10)
        return std::nullopt;
    return box.center();
}

// The accent button of the bottom bar's right third, in window coordinates: a page's Next, Import.
std::optional<QPoint> barButton(const QImage& picture) {
    const QRect bar(picture.width() * 2 / 3, picture.height() - 110, picture.width() / 3, 110);
    const auto button = accentButton(picture.copy(bar));
    return button ? std::optional(bar.topLeft() + *button) : std::nullopt;
}

// On the analysing dialog's "done" page: saves it as `analysed`, presses its "Continue to app"
// button and saves the timeline behind it as `timeline`; an empty picture when there is no button.
QImage continueToTimeline(::Display* display, const FoundWindow& window, QPoint origin,
                          const QString& analysed, const QString& timeline) {
    waitUntil([] { return false; }, 1500);
    QImage picture = windowPicture(display, window);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/") + analysed);
    const auto proceed = accentButton(picture);
    if (!proceed) {
        ADD_FAILURE() << "no \"Continue to app\" button in the picture";
        return {};
    }
    movePointer(display, origin + *proceed);
    pressButton(display, true);
    pressButton(display, false);
    waitUntil([] { return false; }, 800);
    picture = windowPicture(display, window);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/") + timeline);
    return picture;
}

TEST_F(Startup, AnAafDroppedOnTheStartingPageReachesTheTimelineAndCtrlZTakesBackAClipMove) {
    const QString aaf =
        QString::fromUtf8(AAF_FIXTURES_DIR) + QStringLiteral("/LibAAF/test/aaf/MC_Audio_Pan.aaf");
    if (!QFile::exists(aaf))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    std::optional<FoundWindow> window;
    launchToStartingPage(window);
    if (HasFatalFailure())
        return;
    QImage picture = windowPicture(display.handle, *window);
    QDir().mkpath(REVIEW_DIR);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-starting-page.png"));
    EXPECT_GE(window->width, 1100) << "the starting page gives the window its full size";

    // Dropped above the panels, on the page itself: the starting page makes way for the
    // drop overlay, and the home page takes the file.
    const QPoint origin = rootPosition(display.handle, window->id);
    FileDragSource source(display.handle, [] { QCoreApplication::processEvents(); });
    ASSERT_TRUE(source.drop(window->id, origin + QPoint(window->width / 2, 70), {aaf})) << said();

    const QString recents = home.filePath("data/mirelo/recentAafs.json");
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile file(recents);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("MC_Audio_Pan");
        },
        300000))
        << said();
    QFile file(recents);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].toObject()["filepath"].toString(), aaf);
    EXPECT_GT(entries[0].toObject()["trackCount"].toInt(), 0);
    ASSERT_GE(waitForLine("[PTX] Classification movements tracked: "), 0) << said();
    // The usage events of the run: the restored session's "login", then the AAF flow, both
    // with the signed-in address.
    QStringList events;
    waitUntil(
        [&] {
            events = loggedEvents();
            return events.size() >= 2;
        },
        10000);
    EXPECT_EQ(events, (QStringList{"login tester@example.com", "aaf_flow tester@example.com"}));

    // The dialog stays at "done" over the timeline until it is closed.
    picture =
        continueToTimeline(display.handle, *window, origin, QStringLiteral("startup-analysed.png"),
                           QStringLiteral("startup-classified-timeline.png"));
    ASSERT_FALSE(picture.isNull());

    // The move tool (E), then a clip of one row dragged onto the next one.
    pressKeys(display.handle, {XK_e});
    waitUntil([] { return false; }, 300);
    windowPicture(display.handle, *window)
        .save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-move-tool.png"));
    const int edge = 18; // the track headers' coloured edge, inside the window's border
    const auto rows = edgeRuns(picture, edge, 30);
    ASSERT_GE(rows.size(), 2) << "fewer than two track rows found";
    zoomInAtTheStart(display.handle);
    picture = windowPicture(display.handle, *window);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-zoomed.png"));
    ASSERT_FALSE(dragAClipToAnotherRow(display.handle, origin, picture, rows, lines).isEmpty())
        << said();
    picture = windowPicture(display.handle, *window);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-clip-moved.png"));

    const qsizetype afterMove = lines.size();
    pressKeys(display.handle, {XK_Control_L, XK_z});
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::any_of(lines.begin() + afterMove, lines.end(), [](const QString& line) {
                return line.startsWith("Undo performed. Undo stack: 0");
            });
        },
        10000))
        << said();
    waitUntil([] { return false; }, 300);
    windowPicture(display.handle, *window)
        .save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-clip-move-undone.png"));
}

// Two real AAFs dropped on the starting page: the arrangement opens with both, its Next runs
// the several-AAF analysis, and the merged, classified project is shown on the timeline.
TEST_F(Startup, TwoAafsDroppedAreArrangedAndShownAsOneMergedProject) {
    const QStringList aafs = {QString::fromUtf8(AAF_FIXTURES_DIR) +
                                  QStringLiteral("/LibAAF/test/aaf/PT_PCM_Internal.aaf"),
                              QString::fromUtf8(AAF_FIXTURES_DIR) +
                                  QStringLiteral("/LibAAF/test/aaf/PR_WAV_Internal.aaf")};
    if (!QFile::exists(aafs[0]) || !QFile::exists(aafs[1]))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    std::optional<FoundWindow> window;
    QPoint origin;
    launchAndDrop(window, origin, aafs);
    if (HasFatalFailure())
        return;

    // The arrangement has read both AAFs and the (absent) Pro Tools session start.
    ASSERT_GE(waitForLine("[Arrange] PT session start", 120000), 0) << said();
    waitUntil([] { return false; }, 1500);
    window = waitForWindow(true);
    QImage picture = windowPicture(display.handle, *window);
    QDir().mkpath(REVIEW_DIR);
    picture.save(QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/startup-multi-aaf-arranged.png"));
    const auto next = barButton(picture);
    ASSERT_TRUE(next) << "no Next button in the arrangement's bar";
    clickAt(display.handle, origin + *next);

    ASSERT_GE(waitForLine("[multi-aaf] merged 2 of 2 AAFs: ", 600000), 0) << said();
    picture = continueToTimeline(display.handle, *window, origin,
                                 QStringLiteral("startup-multi-aaf-analysed.png"),
                                 QStringLiteral("startup-multi-aaf-timeline.png"));
    ASSERT_FALSE(picture.isNull());
    // Several AAFs leave no recent entry.
    EXPECT_FALSE(QFile::exists(home.filePath("data/mirelo/recentAafs.json")));
}

// The main road with Pro Tools: the stand-in in this process with an empty session "Work" open
// (it reads the AAFs it imports with the build's weaver), the program aimed at it and the macOS
// command stand-ins first on the program's PATH.
class MainRoad : public Startup {
protected:
    void SetUp() override {
        Startup::SetUp();
        if (HasFatalFailure())
            return;
        const std::filesystem::path root = home.path().toStdString();
        standin::Config config =
            mirelo::test::standinReachedByRunFile(root, root / "protools.json");
        config.weaver = WEAVER_EXE;
        standin_ = std::make_unique<standin::Standin>(config);
        ASSERT_TRUE(QDir(home.path()).mkpath("sessions"));
        standin::test::Client client(standin_->port());
        const auto made = client.call(
            ptsl::CreateSession, standin::test::create_session_body("Work", root / "sessions"));
        ASSERT_FALSE(made.failed()) << made.error_text;
        environment.insert("PATH", QString::fromUtf8(MACOS_STANDINS_DIR) + QStringLiteral(":") +
                                       environment.value(QStringLiteral("PATH")));
        environment.insert("MACOS_STANDIN_LOG", home.filePath("calls.jsonl"));
        environment.insert("PT_STANDIN_RUNFILE", home.filePath("protools.json"));
        environment.insert("MIRELO_PTSL_PORT", QString::number(standin_->port()));
    }
    void TearDown() override {
        Startup::TearDown();
        standin_.reset();
    }

    // The session data options as the program stored them.
    QJsonObject storedSessionData() const {
        QFile file(supportPath() + "/sessionData.json");
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }
    bool waitForStored(const QString& key, const QJsonValue& value) {
        return waitUntil([&] { return storedSessionData().value(key) == value; }, 10000);
    }
    std::string stored() const { return QJsonDocument(storedSessionData()).toJson().toStdString(); }

    // How often the program asked the desktop to bring it to the front.
    int timesBroughtToFront() const {
        QFile file(home.filePath("calls.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int times = 0;
        while (!file.atEnd()) {
            const QJsonObject call = QJsonDocument::fromJson(file.readLine()).object();
            if (call.value("command") != "osascript")
                continue;
            for (const QJsonValue argument : call.value("args").toArray())
                times += argument.toString().contains("activate application \"Mirel\"");
        }
        return times;
    }

    // A picture of the window, kept for review as main-road-<name>.png.
    QImage look(const FoundWindow& window, const char* name) {
        waitUntil([] { return false; }, 800); // the page paints
        QImage picture = windowPicture(display.handle, window);
        QDir().mkpath(REVIEW_DIR);
        picture.save((QString::fromUtf8(REVIEW_DIR) + QStringLiteral("/main-road-%1.png"))
                         .arg(QLatin1String(name)));
        return picture;
    }

    // The faces of the drop-down buttons (`wide`) or of the fields in the left column of a
    // session data page `picture`, top to bottom.
    static QList<QRect> controlFaces(const QImage& picture, bool wide) {
        QList<QRect> faces = boxesOf(
            picture, QRect(0, 100, picture.width() / 2, picture.height() - 200), controlFace, 16);
        faces.removeIf([wide](const QRect& face) { return (face.width() >= 180) != wide; });
        return faces;
    }

    // The drop-down at the root position `at` opened, `steps` presses of `key` from its choice,
    // and that item taken.
    void choose(QPoint at, KeySym key, int steps) {
        clickAt(display.handle, at);
        waitUntil([] { return false; }, 500); // the list opens
        for (int step = 0; step < steps; ++step)
            pressKeys(display.handle, {key});
        pressKeys(display.handle, {XK_Return});
    }

    // The left column of the session data page scrolled to its end with the mouse wheel.
    void scrollLeftColumnDown(const FoundWindow& window, QPoint origin) {
        movePointer(display.handle, origin + QPoint(window.width / 4, window.height / 2));
        for (int notch = 0; notch < 15; ++notch) {
            XTestFakeButtonEvent(display.handle, 5, True, CurrentTime);
            XTestFakeButtonEvent(display.handle, 5, False, CurrentTime);
            XFlush(display.handle);
            waitUntil([] { return false; }, 40);
        }
    }

    static constexpr QRgb controlFace = 0xFF242628; // a drop-down's or a field's face
    static constexpr QRgb toggleKnob = 0xFFB7B8B9;  // an off toggle's knob
    std::unique_ptr<standin::Standin> standin_;
};

// A real AAF dropped on the window is analysed and classified, a clip is dragged to another
// track, and Next leads through the session data page (options changed there) and the splitter
// (its one current-session output) to the import: Pro Tools' session then holds the project's
// tracks with the moved clip on its target, and the Import request carries the chosen options.
TEST_F(MainRoad, AnAafDroppedIsClassifiedEditedAndImportedWithTheChosenOptions) {
    const QString fixture =
        QString::fromUtf8(AAF_FIXTURES_DIR) + QStringLiteral("/LibAAF/test/aaf/MC_Audio_Pan.aaf");
    if (!QFile::exists(fixture))
        GTEST_SKIP() << "no AAF fixtures at " << AAF_FIXTURES_DIR;
    // The import writes renamed copies beside the AAF it imports: a copy of the test's own.
    const QString aaf = home.filePath("MC_Audio_Pan.aaf");
    ASSERT_TRUE(QFile::copy(fixture, aaf));
    std::optional<FoundWindow> window;
    QPoint origin;
    launchAndDrop(window, origin, {aaf});
    if (HasFatalFailure())
        return;
    ASSERT_GE(waitForLine("[PTX] Classification movements tracked: ", 300000), 0) << said();
    QImage picture = continueToTimeline(display.handle, *window, origin,
                                        QStringLiteral("main-road-analysed.png"),
                                        QStringLiteral("main-road-timeline.png"));
    ASSERT_FALSE(picture.isNull());

    // A clip moved to another track.
    pressKeys(display.handle, {XK_e});
    const auto rows = edgeRuns(picture, 18, 30);
    ASSERT_GE(rows.size(), 2) << "fewer than two track rows found";
    zoomInAtTheStart(display.handle);
    picture = windowPicture(display.handle, *window);
    const QString moved = dragAClipToAnotherRow(display.handle, origin, picture, rows, lines);
    ASSERT_FALSE(moved.isEmpty()) << said();
    const QRegularExpressionMatch move =
        QRegularExpression(
            R"re(^Recorded movement: Move "(.*)" from "(.*)" to "(.*)" at sample (\d+)$)re")
            .match(moved);
    ASSERT_TRUE(move.hasMatch()) << moved.toStdString();
    const std::string clip = move.captured(1).toStdString();
    const std::string target = move.captured(3).toStdString();
    picture = look(*window, "clip-moved");

    // Next: the session data page.
    auto next = barButton(picture);
    ASSERT_TRUE(next) << "no Next button on the timeline";
    clickAt(display.handle, origin + *next);
    picture = look(*window, "session-data");
    // The second toggle: "Import Clip Gain".
    const QList<QRect> knobs =
        boxesOf(picture, QRect(0, 100, picture.width() / 2, picture.height() - 200), toggleKnob, 8);
    ASSERT_GE(knobs.size(), 4) << "the session data toggles";
    clickAt(display.handle, origin + knobs[1].center());
    ASSERT_TRUE(waitForStored("importClipGain", true)) << stored();
    // The first drop-down: audio media, one up from "Copy from source media".
    QList<QRect> faces = controlFaces(picture, true);
    ASSERT_FALSE(faces.isEmpty()) << "the audio media drop-down";
    choose(origin + faces.front().center(), XK_Up, 1);
    ASSERT_TRUE(waitForStored("audioMediaOption", "linkToSource")) << stored();
    // Further down, the last drop-down: timecode mapping, two down to "Map start timecode to".
    scrollLeftColumnDown(*window, origin);
    picture = look(*window, "session-data-scrolled");
    faces = controlFaces(picture, true);
    ASSERT_EQ(faces.size(), 3) << "audio, video, timecode mapping";
    choose(origin + faces.back().center(), XK_Down, 2);
    ASSERT_TRUE(waitForStored("timecodeMapping", "mapStartTimecode")) << stored();
    // Its field, now open, typed through from the hours on: the AAF's own start, so that the
    // clips land where the project has them.
    scrollLeftColumnDown(*window, origin);
    picture = look(*window, "session-data-mapping");
    faces = controlFaces(picture, false);
    ASSERT_FALSE(faces.isEmpty()) << "the timecode field";
    clickAt(display.handle, origin + QPoint(faces.back().left() + 20, faces.back().center().y()));
    waitUntil([] { return false; }, 300);
    for (const KeySym digit : {XK_0, XK_1, XK_0, XK_0, XK_0, XK_0, XK_0, XK_0})
        pressKeys(display.handle, {digit});
    ASSERT_TRUE(waitForStored("timecodeMapTarget", "01:00:00:00")) << stored();
    picture = look(*window, "session-data-changed");

    // Next: the splitter, whose one output is the open session; its Import hands over.
    next = barButton(picture);
    ASSERT_TRUE(next) << "no Next button on the session data page";
    clickAt(display.handle, origin + *next);
    picture = look(*window, "splitter");
    const int broughtToFront = timesBroughtToFront();
    // The page's Import acts once its look at Pro Tools has ended: pressed again after a while
    // until the import dialog opens.
    const auto handedOver = [&] {
        return waitForLine("[DEBUG] ImportingScreenDialog.show called", 3000) >= 0;
    };
    for (int press = 0; press < 20 && !handedOver(); ++press)
        if (const auto button = barButton(windowPicture(display.handle, *window)))
            clickAt(display.handle, origin + *button);
    ASSERT_GE(waitForLine("[DEBUG] ImportingScreenDialog.show called", 0), 0) << said();
    look(*window, "importing");
    ASSERT_GE(waitForLine("[Import] importSessionData response: ", 300000), 0) << said();
    // The run's last act brings the program to the front.
    ASSERT_TRUE(waitUntil([&] { return timesBroughtToFront() > broughtToFront; }, 300000))
        << said();
    look(*window, "imported");

    const nlohmann::json log = standin_->control({{"action", "request_log"}});
    std::optional<nlohmann::json> body;
    for (const auto& request : log["requests"])
        if (request["command"] == "Import")
            body = nlohmann::json::parse(request["body"].get<std::string>());
    ASSERT_TRUE(body) << log.dump(1);
    const nlohmann::json& options = (*body)["session_data"];
    EXPECT_EQ(options["audio_options"], "LinkToSourceAudio");
    EXPECT_EQ(options["track_data_to_import"]["clip_gain"], true);
    EXPECT_EQ(options["timecode_mapping_units"], "MapStartTimeCodeTo");
    EXPECT_EQ(options["timecode_mapping_start_time"], "01:00:00:00");
    EXPECT_TRUE(
        QString::fromStdString((*body)["session_path"].get<std::string>()).startsWith(home.path()))
        << "the copy, or a renamed copy beside it";

    // Once the clips were in place, the AAF's tracks were renamed to the names the application
    // organised them under: the session holds those two tracks, the moved clip on its target's.
    const auto organised = [&log](std::string name) {
        for (const auto& request : log["requests"])
            if (request["command"] == "RenameTargetTrack") {
                const auto rename = nlohmann::json::parse(request["body"].get<std::string>());
                if (rename["current_name"] == name)
                    name = rename["new_name"];
            }
        return name;
    };
    const std::string from = organised(move.captured(2).toStdString());
    const std::string to = organised(target);
    EXPECT_NE(from, move.captured(2).toStdString()) << "renamed";
    EXPECT_NE(to, target) << "renamed";
    const nlohmann::json session = standin_->control({{"action", "state"}})["session"];
    EXPECT_EQ(session["name"], "Work");
    std::map<std::string, std::set<std::string>> clipsOf;
    for (const auto& track : session["tracks"])
        for (const auto& landed : track["clips"])
            clipsOf[track["name"].get<std::string>()].insert(landed["name"].get<std::string>());
    std::set<std::string> names;
    for (const auto& [name, clips] : clipsOf)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{from, to})) << session.dump(1);
    EXPECT_TRUE(clipsOf[to].contains(clip)) << clip << " on " << to << '\n' << session.dump(1);
    EXPECT_FALSE(clipsOf[from].contains(clip)) << session.dump(1);
}

} // namespace
