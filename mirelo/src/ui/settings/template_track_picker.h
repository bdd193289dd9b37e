// The dialog in which a track of the session template is chosen for a category: the cached
// template tracks when there are any, else the tracks of the session Pro Tools has open (which
// then become the cache). It answers the chosen name, "" for "None", or none when dismissed.
#pragma once

#include "core/model/template_track.h"
#include "core/support/print.h"

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace mirelo {

class PstlService;
class TemplateTracksNotifier;
struct ProToolsTrack;

// Tracks read from Pro Tools as the cache keeps them: name and colour text ("" without one).
std::vector<TemplateTrack> templateTracksOf(const std::vector<ProToolsTrack>& tracks);

// The tracks whose name contains `query`, ignoring case, in list order; all for an empty query.
std::vector<TemplateTrack> filterTracks(const std::vector<TemplateTrack>& tracks,
                                        const QString& query);

// One choice of the picker: a colour dot (hollow without a colour), the name, a check when
// selected.
class TrackItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 36;

    TrackItem(QString name, std::optional<QString> colour, bool selected,
              QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    QSize sizeHint() const override { return {200, height}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> colour_;
    bool selected_;
};

class TrackPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 360;
    static constexpr int listHeight = 280;
    static constexpr auto noConnectionText = "Could not connect to Pro Tools";

    using OnAnswer = std::function<void(std::optional<QString>)>;

    TrackPickerDialog(std::optional<QString> current, const QString& title,
                      TemplateTracksNotifier& cache, PstlService& proTools, OnAnswer onAnswer,
                      QWidget& window, PrintFn print = printToStdout);

    // None while they are being read.
    const std::optional<std::vector<TemplateTrack>>& tracks() const { return tracks_; }
    bool hasError() const { return error_; }
    QLineEdit* searchField() const { return search_; }
    // The items shown, "None" first.
    std::vector<TrackItem*> items() const;
    // The line under "None" when the filter leaves nothing; empty otherwise.
    QString noMatchText() const;
    QString bodyText() const;

    void setQuery(const QString& query);
    void answer(std::optional<QString> choice);

private:
    void fetchTracks();
    void rebuildBody();

    std::optional<QString> current_;
    TemplateTracksNotifier& cache_;
    PstlService& proTools_;
    OnAnswer onAnswer_;
    PrintFn print_;
    std::optional<std::vector<TemplateTrack>> tracks_;
    bool error_ = false;
    bool answered_ = false;
    QString query_;
    QLineEdit* search_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_;
};

// Opens the picker over `window` (window-modal) for a category or sub-category row titled
// `title`; the answer goes to `onAnswer` once.
TrackPickerDialog* showTemplateTrackPicker(QWidget& window, std::optional<QString> current,
                                           const QString& title, TemplateTracksNotifier& cache,
                                           PstlService& proTools,
                                           TrackPickerDialog::OnAnswer onAnswer,
                                           PrintFn print = printToStdout);

} // namespace mirelo
