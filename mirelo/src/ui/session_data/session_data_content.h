// The options column of the session data page: the blocks of session-import options, each row
// writing its option at once through the session-data notifier. With the organise flag the
// blocks that only concern importing an AAF are left out.
#pragma once

#include "core/model/session_data.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/support/print.h"
#include "core/support/result.h"
#include "ui/common/buttons.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <tuple>
#include <vector>

class QVBoxLayout;

namespace mirelo {

class InlineHandleSizeEditor;
class SessionDataNotifier;
class TarvoDropdownButton;
class TimecodeInput;

// What the column reads and writes; each must outlive it.
struct SessionDataContentPartners {
    SessionDataNotifier& sessionData;
    ProjectNotifier& project;
    Notifier<std::optional<MultiAafManifest>>& manifest;
    PrintFn print = printToStdout;
};

// One row of an options block: a label with an optional control on the right. A tap on an
// enabled row with an action runs it; a disabled row is dimmed and closed to the pointer. The
// rows of a switch, a radio or a dropdown take a faint ground under the pointer.
class OptionRow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { checkbox, radio, dropdown, item, note };

    OptionRow(Kind kind, const QString& label, bool enabled, Action onTap,
              QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    const QString& label() const { return label_; }
    bool isRowEnabled() const { return enabled_; }
    // The control at the right, once set: the switch, the radio, the dropdown or an editor.
    QWidget* control() const { return control_; }
    void setControl(QWidget* control);
    // Runs the row's action as a tap does; nothing when it is disabled or has none.
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Kind kind_;
    QString label_;
    bool enabled_;
    Action onTap_;
    QWidget* control_ = nullptr;
};

// A radio dot: a ring, filled with the accent when on. It shows the state it is given; a click
// runs the action, and the owner sets the state. Without an action it is disabled.
class RadioDot : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int side = 18;
    RadioDot(bool on, Action onTap, QWidget* parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_;
};

class SessionDataContent : public QWidget {
    Q_OBJECT
public:
    static constexpr auto multiAafNote =
        "Placement is automatic for multi-AAF: each file is imported with absolute timecode and "
        "repositioned to its arranged spot. Timecode mapping is fixed and cannot be changed here.";

    SessionDataContent(SessionDataContentPartners partners, bool organize,
                       QWidget* parent = nullptr);
    ~SessionDataContent() override;

    // The titles of the blocks shown, top to bottom.
    QStringList blockTitles() const;
    // The row of that label, or null.
    OptionRow* row(const QString& label) const { return rows_.value(label); }
    TimecodeInput* timecodeInput() const { return timecode_; }
    InlineHandleSizeEditor* handleSizeEditor() const { return handleSize_; }

private:
    void rebuild();
    void refreshValues(const SessionData& data);
    // What decides the rows and their enabled states; a change rebuilds the column.
    using Shape = std::tuple<bool, int, bool, bool>;
    Shape shape() const;

    // Without a setter the row is disabled and only shows the stored value.
    QWidget* checkboxRow(const QString& label, bool SessionData::*field,
                         Result<void> (SessionDataNotifier::*store)(bool));
    QWidget* radioRow(const QString& label, MainPlaylistOption value, bool enabled = true);
    template <class E>
    QWidget* dropdownRow(const QString& label, std::vector<std::pair<E, QString>> items,
                         E SessionData::*field, Result<void> (SessionDataNotifier::*store)(E));
    QWidget* itemRow(const QString& label, bool enabled, QWidget* trailing);
    QWidget* noteRow();

    SessionDataContentPartners partners_;
    bool organize_;
    std::optional<Shape> shape_;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> blocks_;
    QHash<QString, OptionRow*> rows_;
    QStringList titles_;
    // Value refreshers of the rows built, run on every change of the options.
    std::vector<std::function<void(const SessionData&)>> refreshers_;
    TimecodeInput* timecode_ = nullptr;
    InlineHandleSizeEditor* handleSize_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

} // namespace mirelo
