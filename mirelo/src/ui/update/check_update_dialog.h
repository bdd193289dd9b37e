// The dialog that announces a newer release: both versions, the release notes when there are
// any, and "Download". It lies over the window until its close button is pressed.
#pragma once

#include "ui/common/buttons.h"
#include "ui/common/cover_layer.h"

#include <QPointer>
#include <QString>

#include <optional>

class QScrollArea;

namespace mirelo {

class CheckUpdateDialog : public CoverLayer {
    Q_OBJECT
public:
    static constexpr auto titleText = "Update Available";
    static constexpr auto messageText =
        "A new version of Mirel is available. Would you like to download it now?";
    static constexpr auto downloadText = "Download";
    static constexpr auto changelogText = "Changelog";
    static constexpr int panelWidth = 450;
    static constexpr int windowMargin = 18;
    static constexpr int panelPadding = 30;
    static constexpr int notesMaxHeight = 120;

    // Shows the dialog over `host` right after the next frame, unless one is shown by then.
    // `onDownload` runs for "Download"; the dialog stays.
    static void show(QWidget& host, QString currentVersion, QString newVersion, Action onDownload,
                     std::optional<QString> releaseNotes);
    // Removes the dialog, if one is shown.
    static void hide();
    // The shown dialog, null when none is.
    static CheckUpdateDialog* current();

    QWidget* panel() const { return panel_; }
    TarvoTextButton* downloadButton() const { return download_; }
    QAbstractButton* closeButton() const { return close_; }
    // The release notes' scrolling box; null without release notes.
    QScrollArea* notesBox() const { return notes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CheckUpdateDialog(QWidget& host, const QString& currentVersion, const QString& newVersion,
                      Action onDownload, const std::optional<QString>& releaseNotes);
    void placePanel();

    QWidget* panel_ = nullptr;
    TarvoTextButton* download_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QScrollArea* notes_ = nullptr;

    static QPointer<CheckUpdateDialog> shown_;
};

} // namespace mirelo
