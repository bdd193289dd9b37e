// One output session on the splitter page: a header line that sums it up under the list's
// column heads, and, while it is the expanded one, the panel where it is edited (filename and
// folder, destination, template tracks, categories). The views change the model only through
// the splitter notifier, by the output's id; the one state of their own is the filename field of
// the open panel, which reaches the model on Enter or when it loses the focus.
#pragma once

#include "core/splitter/ptx_splitter_notifier.h"
#include "core/state/notifier.h"
#include "ui/splitter/category_checkbox_row.h"
#include "ui/splitter/hover_control.h"
#include "ui/splitter/target_selector.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QBoxLayout;

namespace mirelo {

class EllipsisText;
class FileDialogs;

// What the rows work with; each must outlive them.
struct OutputRowPartners {
    PtxSplitterNotifier& splitter;
    FileDialogs& fileDialogs;
    Notifier<std::optional<QString>>& templatePath;
    std::function<void()> openImportSettings; // the settings dialog; empty: the link does nothing
    std::function<void(const QString&, std::chrono::milliseconds)> snack;
};

// Widths of the columns shared by the list's heads and every row's header.
struct OutputRowColumns {
    static constexpr int lead = 44; // chevron and folder icon
    static constexpr int destination = 104;
    static constexpr int contents = 124;
    static constexpr int clips = 96;
    static constexpr int remove = 28;
    static constexpr int spacing = 8;
    static constexpr int sidePadding = 12;
};

// Characters a session filename never holds; they are dropped as they are typed or pasted.
inline constexpr auto forbiddenFilenameCharacters = "/\\:*?\"<>|";
QString withoutForbiddenCharacters(QString text);

class FilenameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& position) const override;
};

// A location picked in the save dialog: the folder up to the last "/" (the path whole when that
// is its first character or it has none) and the last segment without ".ptx" in any case, none
// when that is empty.
struct ChosenLocation {
    QString folder;
    std::optional<QString> name;
};
ChosenLocation splitChosenLocation(const QString& path);

// The last "/"-separated segment of a template's path without a final ".ptx" or ".ptxt" in
// exactly that case.
QString stripPtx(const QString& path);

// "3 clips · 1 trk": the clips and tracks of the output's categories in the model's counts.
QString clipsTracksText(const OutputSession& output, const PtxSplitterState& state);
// "Current Pro Tools session", or the filename and ".ptx".
QString sessionNameText(const OutputSession& output);
// A new-session output without a folder yet.
bool lacksFolder(const OutputSession& output);

inline constexpr auto secondCurrentSessionRefusal =
    "Only one output can target the current Pro Tools session.";
inline constexpr std::chrono::milliseconds refusalSnackDuration{3000};
inline constexpr auto chooseLocationTitle = "Choose where to create the session";

// An underlined label in the dim text colour, in the accent while hovered.
class LinkText : public HoverControl {
    Q_OBJECT
public:
    LinkText(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A square check box, "Import template tracks" and its description; a tap anywhere flips it.
class ToggleLine : public HoverControl {
    Q_OBJECT
public:
    ToggleLine(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    bool value() const { return value_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool value_;
};

// The panel of the expanded output.
class ExpandedPanel : public QWidget {
    Q_OBJECT
public:
    ExpandedPanel(OutputRowPartners& partners, const OutputSession& output,
                  const PtxSplitterState& state, QWidget* parent = nullptr);

    // Shows the output as the model now holds it; the filename field keeps its text while it
    // has the focus.
    void refresh(const OutputSession& output, const PtxSplitterState& state);

    QLineEdit* filenameField() const { return filename_; }
    TargetSelector* targetSelector() const { return selector_; }
    ToggleLine* templateToggle() const { return toggle_; }
    QList<CategoryCheckboxRow*> categoryRows() const { return categoryRows_; }
    // The texts of the location or existing-session line, the destination note and the
    // template line, as shown ("" where there is none).
    QString locationText() const;
    QString noteText() const;
    QString templateText() const;

    void _onTargetChanged(SessionTarget target);
    void _pickExisting();
    void _pickLocation();
    void _commitFilename();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildLeft();
    void rebuildRight();
    QWidget* buildPathLine(const std::optional<QString>& value, bool existing);
    QWidget* buildTemplateLine();

    OutputRowPartners& partners_;
    OutputSession output_;
    PtxSplitterState state_;
    QLineEdit* filename_ = nullptr;
    QWidget* filenameLabel_ = nullptr;
    QWidget* filenameBox_ = nullptr;
    QBoxLayout* left_ = nullptr;
    QBoxLayout* right_ = nullptr;
    QPointer<QWidget> leftDynamic_;
    QPointer<QWidget> rightDynamic_;
    QPointer<TargetSelector> selector_;
    QPointer<ToggleLine> toggle_;
    QList<CategoryCheckboxRow*> categoryRows_;
    QString locationText_;
    QString noteText_;
    QString templateText_;
    Subscription templateSubscription_;
};

// One output of the list: its header line and, while expanded, its panel.
class OutputSessionRow : public QWidget {
    Q_OBJECT
public:
    OutputSessionRow(OutputRowPartners& partners, const OutputSession& output, bool expanded,
                     const PtxSplitterState& state, QWidget* parent = nullptr);

    void refresh(const OutputSession& output, bool expanded, const PtxSplitterState& state);

    const QString& outputId() const { return output_.id(); }
    // The header, a tap on which expands or collapses the row.
    QWidget* header() const { return header_; }
    QAbstractButton* deleteButton() const { return delete_; }
    ExpandedPanel* panel() const { return panel_; }
    QString nameText() const;
    QString destinationText() const;
    QString clipsText() const;
    // The category codes of the chips, in order.
    QStringList chipCodes() const;
    // The warning icon of a new session without a folder.
    bool showsMissingFolder() const;

private:
    void refreshHeader();

    OutputRowPartners& partners_;
    OutputSession output_;
    PtxSplitterState state_;
    bool expanded_ = false;
    QWidget* header_;
    QWidget* chevron_;
    EllipsisText* name_;
    QWidget* warning_;
    QLabel* destination_;
    QWidget* chips_;
    QLabel* clips_;
    QAbstractButton* delete_;
    QPointer<ExpandedPanel> panel_;
};

// Takes a widget out of view now and deletes it once the event that may be running in it ends.
void retireWidget(QWidget* widget);

} // namespace mirelo
