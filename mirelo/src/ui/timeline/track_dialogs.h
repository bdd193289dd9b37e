// The timeline's dialogs that change the track list: create a track, rename one track (or a
// folded stereo row), rename several. Each change is one edit of the project notifier, so one
// undo step; the dialogs keep nothing beyond their own life.
#pragma once

#include "core/model/import_settings.h"
#include "core/model/track.h"
#include "core/operations/batch_rename.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/print.h"

#include <QDialog>
#include <QSet>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QVBoxLayout;

namespace mirelo {

class TarvoTextButton;

// What the dialogs read and change. The references must outlive the dialogs.
struct TrackDialogPartners {
    ProjectNotifier& project;
    VisualizerNotifier& view;
    const Notifier<ImportSettings>& settings;
    PrintFn print = printToStdout;
};

class RenameTrackDialog : public QDialog {
    Q_OBJECT
public:
    RenameTrackDialog(const QString& trackName, TrackId trackId, TrackDialogPartners partners,
                      QWidget& window);

    QLineEdit& field() const { return *field_; }
    // "Ok" and Enter: the row's tracks take the trimmed name (a folded pair keeps its sides);
    // an empty or unchanged name closes without an edit.
    void submitAndClose();

private:
    TrackId trackId_;
    TrackDialogPartners partners_;
    QLineEdit* field_;
};

class AddTrackDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxNameLength = 64;

    AddTrackDialog(TrackDialogPartners partners, std::optional<int> initialChannelCount,
                   std::function<void(const Track&)> onTrackCreated, QWidget& window);

    QLineEdit& nameField() const { return *name_; }
    QComboBox& categoryChoice() const { return *category_; }
    // "Create" and Enter: an empty name keeps the dialog open; else the track goes under the
    // first selected track (or last) and the dialog closes.
    void submitAndClose();

private:
    TrackDialogPartners partners_;
    std::optional<int> initialChannelCount_;
    std::function<void(const Track&)> onTrackCreated_;
    QLineEdit* name_;
    QComboBox* category_;
};

class BatchRenameTracksDialog : public QDialog {
    Q_OBJECT
public:
    // `rows` are the rows to rename (a folded stereo pair as one, named as shown).
    BatchRenameTracksDialog(QList<Track> rows, TrackDialogPartners partners, QWidget& window);

    BatchRenameSpec options() const;
    // The new name of each row, as the preview shows it.
    QStringList preview() const;
    bool canRename() const;
    QComboBox& method() const { return *method_; }
    // The text fields of the current method, in order.
    QList<QLineEdit*> fields() const;
    TarvoTextButton& renameButton() const { return *rename_; }
    void submitAndClose();

private:
    void showMethod();
    void refresh();
    QLineEdit* textField(const QString& hint);
    QComboBox* choice(const QStringList& labels);

    QList<Track> rows_;
    QStringList names_;
    QSet<QString> taken_;
    TrackDialogPartners partners_;
    QComboBox* method_;
    QLineEdit* find_;
    QLineEdit* replace_;
    QLineEdit* addText_;
    QComboBox* addPlace_;
    QComboBox* formatKind_;
    QLineEdit* customName_;
    QLineEdit* startNumber_;
    QComboBox* numberPlace_;
    QWidget* methodBox_ = nullptr;
    QVBoxLayout* methodColumn_;
    QWidget* previewList_ = nullptr;
    TarvoTextButton* rename_ = nullptr;
};

// The rename of a header: several selected rows, including this one, open the batch dialog;
// anything else renames this row alone.
QDialog* openRenameDialogForTrack(QWidget& window, const QString& trackName, const TrackId& trackId,
                                  TrackDialogPartners partners);
AddTrackDialog* showAddTrackDialog(QWidget& window, TrackDialogPartners partners,
                                   std::optional<int> initialChannelCount = std::nullopt,
                                   std::function<void(const Track&)> onTrackCreated = {});

} // namespace mirelo
