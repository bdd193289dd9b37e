#pragma once

#include "io/file_dialogs.h"

class QWidget;

namespace mirelo {

// The file dialogs of the desktop.
class QtFileDialogs : public FileDialogs {
public:
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<QString> saveFile(const QString& title, const QString& suggestedName,
                                    const QString& extension) override;
    std::optional<QString> openFile(const QString& title, const QString& extension) override;
    std::optional<QStringList> openFiles(const QString& title, const QString& extension,
                                         const QString& startFolder, bool multiple) override;

    // `folder` with a leading "~" replaced by the home folder.
    static QString expandHome(const QString& folder);

private:
    QWidget* parent_;
};

} // namespace mirelo
