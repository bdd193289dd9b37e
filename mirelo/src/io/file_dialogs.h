#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mirelo {

// The system's file dialogs, behind an interface so that the steps that use them run
// without a display. Each returns none when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // A path to save to, offering `suggestedName` and filtering on `extension` (no dot).
    virtual std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                            const QString& extension) = 0;
    // One existing file to open, filtering on `extension` (no dot; several separated by blanks).
    virtual std::optional<QString> openFile(const QString& title, const QString& extension) = 0;
    // Existing files to open, starting in `startFolder` (a leading "~" is the home folder);
    // several only when `multiple`. The default asks openFile for one.
    virtual std::optional<QStringList> openFiles(const QString& title, const QString& extension,
                                                 const QString& startFolder, bool multiple) {
        (void)startFolder;
        (void)multiple;
        if (auto path = openFile(title, extension))
            return QStringList{*path};
        return std::nullopt;
    }
};

} // namespace mirelo
