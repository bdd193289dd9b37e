#pragma once

#include "core/support/json_fields.h"

#include <QString>

#include <optional>
#include <vector>

namespace mirelo {

// A track of the Pro Tools template session, as cached for the pickers.
struct TemplateTrack {
    QString name;
    // The colour exactly as Pro Tools listed it (normally hex text); empty when none.
    QString color;

    friend bool operator==(const TemplateTrack&, const TemplateTrack&) = default;
};

Json templateTracksJson(const std::vector<TemplateTrack>& tracks);
// The cached list; none when the JSON is not an array. Elements that are not tracks (not
// an object, or no text name) are skipped and noted; a colour that is not text reads as
// none, noted.
std::optional<std::vector<TemplateTrack>> templateTracksFromJson(const Json& json,
                                                                 JsonNotes& notes);

} // namespace mirelo
