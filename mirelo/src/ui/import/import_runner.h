// The import dialog's real run: an ImportRun over the application's services and notifiers,
// reporting to the shown dialog's state.
#pragma once

#include "services/protools/import_run.h"
#include "ui/import/importing_screen_dialog.h"

namespace mirelo {

class AppContext;

// The renamed copies of an AAF as the AAF service makes them.
ImportRun::RenameTracksForImport renameTracksWith(AafServerService& aafService);

// Each call of the runner runs one ImportRun; the template tracks are imported when the
// dialog's `_importTemplateTracks` says so. Settings left empty take the dialog's print and,
// for focusApp, bring the shown dialog's window to the front.
ImportRunner importRunner(ImportRun::Partners partners, ImportRun::Settings settings = {});
// The same over the application's context.
ImportRunner importRunner(AppContext& app, ImportRun::Settings settings = {});

} // namespace mirelo
