// The evidence of one clip and the decision it makes: production metadata, the clip's and its
// track's names (through the name recognition engine or the keyword lists), and the clip
// classifier program's verdict, discounted by rules on duration and channel count.
#pragma once

#include "core/classification/description_fields.h"
#include "core/model/categories.h"
#include "core/support/regex.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelo {

// The engine's accepted answer for one name.
struct RecognizedName {
    Category category = Category::unknown;
    double confidence = 0;
    std::string subId;
};

// Name, exactly as it stands in the session description -> the engine's answer. Empty when
// the engine was unavailable: every name then falls back to the keyword lists.
using RecognizedNames = std::map<std::string, RecognizedName>;

struct Decision {
    Category category = Category::unknown;
    std::optional<std::string> subId;
    // Positive infinity for an absolute decision.
    double margin = 0;
    // What decided the category; written to the clip's `decided_by`.
    std::string reason;
    // The evidence lines joined with " | ".
    std::string trace;
};

// The evidence of one clip, discarded once it has decided.
class ClipEvidence {
public:
    struct Tagged {
        std::string tag;
        double weight = 0;
    };

    // A weight of 0 is ignored. Every other weight counts in `scores` and gets a trace line;
    // a positive one also counts for the classifier program's share (`fromAudio`) and, when it
    // qualifies for the floor, in `floorScores`, `bestSource` and `bestSub` (the earlier
    // evidence wins ties).
    void add(Category category, const std::string& source, double weight, bool fromAudio = false,
             bool qualifiesFloor = true, const std::optional<std::string>& subId = std::nullopt);

    // Takes up to `amount` off what the classifier program contributed to the category, never
    // off the floor; the source tag gets ":capped" when less than the amount was there.
    // Returns what was taken off.
    double discountAudio(Category category, const std::string& source, double amount);

    double audioOf(Category category) const;

    // Makes the category the decision whatever else is added.
    void setAbsolute(Category category, const std::string& source);

    Decision decide() const;

    std::map<Category, double> scores;
    std::map<Category, double> floorScores;
    std::vector<std::string> trace;
    std::map<Category, Tagged> bestSub;
    std::map<Category, Tagged> bestSource;
    std::map<Category, double> audioScores;
    std::optional<Category> absoluteCategory;
    std::optional<std::string> absoluteSource;
};

// How far a stem mass lies above the category's share in the classifier's label set, scaled
// to 0..1; 0 at or below it.
double mlStemExcess(Category category, double mass);

// The category that production track names in the broadcast description ("zTRK1=Boom")
// give, or none. `metadata` is the clip's metadata map.
std::optional<Category> classifyClipByMetadata(const nlohmann::ordered_json& metadata);

// Whether the metadata names a scene, a take or a known field recorder.
bool hasProductionMetadata(const nlohmann::ordered_json& metadata);

struct NameSignal {
    Category category = Category::unknown;
    // A short form among the first words; only clip names use it.
    bool strong = false;

    bool operator==(const NameSignal&) const = default;
};

// The keyword lists on a clip name and on a track name.
std::optional<NameSignal> clipNameSignal(std::string_view clipName);
std::optional<NameSignal> trackNameSignal(std::string_view trackName);

// The name without audio extensions, take counters, stitch marks, ".new" and a side
// suffix, lower-cased: what the takes of one recording share.
std::string _clipBaseName(std::string_view name);

// The keyword lists of one category.
struct KeywordList {
    const std::vector<std::string>& shortForms;
    const std::vector<std::string>& words;
};

// 2 when a short form is one of the first three tokens, 1 when a word is in a token or in the
// text, else 0.
int _matchStrength(const std::vector<std::string>& tokens, std::string_view text,
                   const KeywordList& list);
// Whether a short form is one of the first three tokens or a word is in a token or the text.
bool _matchesCategory(const std::vector<std::string>& tokens, std::string_view text,
                      const KeywordList& list);

// Sync references (2 pop, slate, countdown, bars and tone), on lower-cased text whose
// separators are spaces.
const Regex& _syncReferenceRe();
// Deliverable mixes (DME, M&E, splits, textless, full mix, print masters, mixdown).
const Regex& _deliverableMixRe();
// Sound-library words that make a speech answer of the engine doubtful.
const Regex& _sfxLibraryContextRe();
// Line-up and test tones named by their frequency or purpose ("1000Hz -18dBFS", "1kHz",
// "test tone", "reftone"), on lower-cased text whose separators are spaces.
const Regex& _testToneNameRe();

// Production track names in a broadcast description: "zTRK<n>=<name>" up to a CR LF or the end.
const Regex& productionTrackRe();

// The lower-cased name with every run of the separators replaced by one space: the form the
// sync-reference and library-context patterns read.
std::string spacedLowerName(std::string_view name);

// The decision for one clip that is not pinned. Reads and removes the classifier program's
// temporary keys, and sets `confidence` when the program gave a category. Throws
// ClassificationTypeError, naming `place`, for a value of the wrong type.
Decision decideClip(DescribedClip& clip, const std::string& trackName, const RecognizedNames& names,
                    double sampleRate, const FieldPlace& place);

// Text helpers shared by the classification stages: full Unicode lower case and trimming of
// white space.
std::string lowerText(std::string_view text);
std::string trimmedText(std::string_view text);
// The pieces between the pattern's matches, empty pieces included.
std::vector<std::string> splitText(std::string_view text, const Regex& separator);
// "+1.5" / "-0.4": a weight with one decimal.
std::string signedOneDecimal(double value);
std::string fixedDecimals(double value, int decimals);

} // namespace mirelo
