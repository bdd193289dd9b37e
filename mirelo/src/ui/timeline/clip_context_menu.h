// The clip context menu of the track rows: "Clip info", "Open in Finder", "Undo", "Redo" and the
// move submenu with the tracks that can take the clips and "Create new". A row works out what
// the menu acts on (clip_menu_model.h); this shows it at the pointer and carries out its entries.
#pragma once

#include "core/model/import_settings.h"
#include "core/state/notifier.h"
#include "core/state/project_notifier.h"
#include "core/state/visualizer_notifier.h"
#include "core/support/print.h"
#include "ui/timeline/clip_menu_model.h"
#include "ui/timeline/timeline_menu.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

namespace mirelo {

class FileReveal;

struct ClipMenuPartners {
    ProjectNotifier& project;
    VisualizerNotifier& view;
    const Notifier<ImportSettings>& settings;
    FileReveal& reveal;
    // The menu's and the create-track dialog's window.
    QWidget& window;
    PrintFn print = printToStdout;
};

class ClipContextMenu : public QObject {
    Q_OBJECT
public:
    explicit ClipContextMenu(ClipMenuPartners partners, QObject* parent = nullptr);
    ~ClipContextMenu() override;

    // Shows the menu for `content` at a point of the screen.
    void open(track_row::ClipMenuContent content, QPoint globalPosition);
    bool isOpen() const;
    void close();
    // The open menu; null when none is.
    TimelineMenu* menu() const { return menu_; }

    // Moves the menu's clips onto the track and selects them there.
    void moveTo(const TrackId& targetId);

private:
    void build(TimelineMenu& menu);
    void showClipInfo();
    void reveal();
    void createTrack();

    ClipMenuPartners partners_;
    track_row::ClipMenuContent content_;
    QPointer<TimelineMenu> menu_;
};

} // namespace mirelo
