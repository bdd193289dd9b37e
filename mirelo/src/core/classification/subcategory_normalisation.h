// The last classification stage: every track ends up carrying one sub-category bucket.
// Tags that contradict the track's category are dropped, the halves of stereo pairs and
// gap-less runs of clips are given one tag, clips of other buckets move to tracks of their
// own (unless an editor would not want them torn apart), and tracks still named after their
// category are renamed after their bucket.
#pragma once

#include "core/classification/timeline_support.h"
#include "core/model/categories_settings.h"
#include "core/support/print.h"

namespace mirelo {

// Works in place on the typed session description with the user's bucket settings.
void normalizeSubcategories(SessionDescription& session, const CategorySettings& settings,
                            const PrintFn& print = printToStdout);

} // namespace mirelo
