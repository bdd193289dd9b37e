#pragma once

#include "core/state/notifier.h"
#include "core/support/result.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace mirelo {

// The Pro Tools template session chosen in the settings, kept in ptxTemplate.txt as the bare
// path (no line end; an empty file means none). A template is only taken from the file while
// the session it names still exists, so a template deleted between runs is simply forgotten;
// the file keeps the old path until the next choice.
class PtxTemplateNotifier : public Notifier<std::optional<QString>> {
public:
    static constexpr auto fileName = "ptxTemplate.txt";

    // Reads the file now for the first state, and once more on a later turn of the event loop,
    // which publishes the path again when it finds one.
    explicit PtxTemplateNotifier(const QString& supportPath);

    const QString& path() const { return path_; }

    // Publishes the path at once, then writes it unchanged as the file's whole content, making
    // the file and its folders when they are missing. A failed write leaves the new choice for
    // this run.
    Result<void> setTemplate(const QString& templatePath);
    // Publishes none at once; an existing file is emptied, never deleted, and a missing one is
    // not made.
    Result<void> clearTemplate();

private:
    std::optional<QString> loadFromDisk() const;

    QString path_;
    std::unique_ptr<QObject> guard_ = std::make_unique<QObject>();
};

} // namespace mirelo
