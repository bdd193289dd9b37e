// Shows a file in the desktop's file manager, for the timeline's "Open in Finder". On a Mac
// `open -R <path>` does it; elsewhere the file manager is asked over D-Bus
// (org.freedesktop.FileManager1.ShowItems) and, when none answers, the file's folder is opened.
// Nothing is waited for and nothing is reported: a reveal that fails leaves no trace for the
// user, as the command's own failure would.
#pragma once

#include <QString>

#include <functional>

namespace mirelo {

class FileReveal {
public:
    virtual ~FileReveal() = default;
    virtual void reveal(const QString& path) = 0;
};

// The ways the system reveal reaches the desktop, each replaceable by a test.
struct RevealSteps {
    // Whether the macOS `open` is on PATH (Debian's openvt, also called open, is not).
    std::function<bool()> hasOpenCommand;
    // Runs `open -R <path>` and ignores how it ends.
    std::function<void(const QString& path)> runOpenCommand;
    // Asks the file manager to show the file; `done` learns whether it took the request.
    std::function<void(const QString& path, std::function<void(bool taken)> done)> showItems;
    // Opens a folder in whatever the desktop opens folders with.
    std::function<void(const QString& folder)> openFolder;
};
RevealSteps systemRevealSteps();

class SystemFileReveal final : public FileReveal {
public:
    explicit SystemFileReveal(RevealSteps steps = systemRevealSteps());
    void reveal(const QString& path) override;

private:
    RevealSteps steps_;
};

} // namespace mirelo
