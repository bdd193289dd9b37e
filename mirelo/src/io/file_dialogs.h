#pragma once

#include <QString>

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
};

} // namespace mirelo
