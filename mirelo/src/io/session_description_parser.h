#pragma once

#include "core/model/project.h"
#include "core/model/session_description.h"
#include "core/support/json_fields.h"
#include "core/support/print.h"
#include "core/support/result.h"

namespace mirelo {

// Turns a session description (the AAF service's info or extract answer, the classified
// description, or the one built from the open Pro Tools session) into a project: cleaned
// track names, unique Pro Tools names, markers and the audio file of every clip.
//
// The parse fails as a whole, with a text for the user, when the session values are missing
// or a key holds a value of the wrong kind; a single clip that cannot be placed is skipped
// with a warning instead. The project carries no metadata; the workflows add it.
Result<Project> parseExtractedAAFData(const SessionDescription& description,
                                      const PrintFn& print = printToStdout);

// The same for the description as JSON: decoded first, so that a description of the wrong
// shape fails with the place it stands ("tracks[0].clips[1]: expected a map, found number").
Result<Project> parseExtractedAAFData(const Json& description,
                                      const PrintFn& print = printToStdout);

} // namespace mirelo
