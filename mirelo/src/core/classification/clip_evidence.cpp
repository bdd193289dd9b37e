/*
 * Gathers weighted evidence about what a clip holds and turns it into one decision with a reason
 * and a trace. decideClip drives the work: production metadata, the clip and track names and the
 * classifier's verdict add scores to a ClipEvidence, then a few rules take audio score back, and
 * decide() tests the leader against a floor and a margin. The keyword lists and patterns serve the
 * metadata and name steps. Order matters, because discounts can only draw on audio score already
 * added and the first of two equally strong tags is kept. The classifier's keys are removed from
 * the clip as they are read, so its verdict can be weighed only once.
 */
#include "core/classification/clip_evidence.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mirelo {

using Json = nlohmann::ordered_json;

namespace {

// Short forms count only among the first words of a name, where a department prefix stands.
constexpr std::size_t shortFormReach = 3;

// Weights of the evidence rows.
constexpr double metadataWeight = 3.0;
constexpr double productionMetadataWeight = 3.0;
// A recognized clip name clears decisionFloor by itself (2.0 against 1.1), while a recognized
// track name at trackNameWeight does not and needs support from another row.
constexpr double engineNameWeight = 2.0;
constexpr double engineNameSfxContextWeight = 0.5;
constexpr double strongClipNameWeight = 1.5;
constexpr double weakClipNameWeight = 0.5;
constexpr double trackNameWeight = 1.0;
// Upper end of what a stem mass of up to 1 can add: an excess of 1 on a clip of two seconds or
// more gives 2.5.
constexpr double audioScale = 2.5;
// As strong as the strongest audio verdict, and read before it: a test tone's sub-category
// holds whatever the classifier makes of the steady sine, which varies from file to file.
constexpr double testToneNameWeight = audioScale;
constexpr double defaultAudioConfidence = 0.6;
// Taken from audio score only, so names and metadata still carry a stereo dialogue clip. With
// speech mass 0.8 on a long clip the audio gives about 1.91; less 1.5 leaves 0.41, which alone is
// under decisionMargin.
constexpr double stereoSpeechDiscount = 1.5;
constexpr double shortMusicDiscount = 1.0;
constexpr double shortMusicToSfx = 0.5;
constexpr double tinySpeechDiscount = 2.0;
// Durations in seconds.
constexpr double fullWeightDuration = 2.0;
// Longer than fullWeightDuration on purpose of the rules' arithmetic: a 2.5 second clip has full
// audio weight and still meets the short-music rule.
constexpr double shortMusicDuration = 3.0;
constexpr double tinySpeechDuration = 0.3;
// The decision's thresholds.
constexpr double decisionFloor = 1.1;
// The lead may equal this value, since the test is a strict less-than: 1.5 against 1.0 passes. The
// floor looks at the leader's own supporting evidence, the margin at its distance from the
// runner-up.
constexpr double decisionMargin = 0.5;

// Short forms are compared with a whole word, so "vo" does not fire on "volume". Entries must be
// lower case, because names are lowered before the comparison.
const std::vector<std::string> clipSpeechShortForms{"dx",   "vo",   "vox",   "adr",    "pfx", "ann",
                                                    "intv", "spch", "voice", "voices", "ot",  "dia",
                                                    "nar",  "voce", "voci",  "voz",    "voix"};
// Built from clipSpeechShortForms, so it must stay below it: objects in one source file are
// initialized in the order they are defined. "boom" and "lav" are added for tracks only; in a clip
// name "boom" is no speech form, and the library-context pattern reads it as an effect.
const std::vector<std::string> trackSpeechShortForms = [] {
    std::vector<std::string> forms = clipSpeechShortForms;
    forms.insert(forms.end(), {"boom", "lav"});
    return forms;
}();
// Long words match as substrings, also inside a longer word. An entry with a space, such as "presa
// diretta", can never sit inside one split word and is found only by the search of the whole text.
const std::vector<std::string> speechWords{
    "dialogue", "dialog",  "narration", "speech",        "walla",    "announce", "interview",
    "dialoghi", "dialogo", "parlato",   "presa diretta", "dialogos", "stimme",   "sprache"};
const std::vector<std::string> musicShortForms{"mx", "mus", "bgm"};
const std::vector<std::string> musicWords{
    "music",     "score",     "underscore", "soundtrack",     "jingle",  "theme",
    "piano",     "guitar",    "drums",      "bass",           "violin",  "cello",
    "trumpet",   "saxophone", "synth",      "organ",          "flute",   "harp",
    "orchestra", "bpm",       "musica",     "música",         "musique", "musik",
    "canzone",   "chanson",   "canción",    "colonna sonora", "sigla"};
const std::vector<std::string> sfxShortForms{"sfx",  "fx",    "efx",    "amb",   "bg",
                                             "fol",  "nat",   "hit",    "crash", "slam",
                                             "thud", "riser", "stinger"};
const std::vector<std::string> sfxWords{
    "sound_effect", "soundeffect", "foley",    "ambience",  "ambiance", "atmos",    "room_tone",
    "roomtone",     "whoosh",      "impact",   "explosion", "gunshot",  "footstep", "swoosh",
    "smash",        "shatter",     "clang",    "burst",     "effetti",  "rumori",   "rumore",
    "effets",       "efectos",     "ambiente", "ambienti"};
// Searched as lower-case substrings of the originator text, so a model name inside a longer string
// still counts.
const std::vector<std::string> recorderNames{
    "zoom",    "sound devices", "sounddevices", "mixpre", "zaxcom", "cantar", "aaton", "nagra",
    "sonosax", "scorpio",       "788t",         "888",    "833",    "f8",     "f6"};
// Production track names that always mean a dialogue recording.
const std::vector<std::string> productionSpeechMarks{"boom", "lav", "mix", "plant"};

// These pairs are built from the lists above and have to stay below them for the same
// initialization order.
const KeywordList clipSpeech{clipSpeechShortForms, speechWords};
const KeywordList trackSpeech{trackSpeechShortForms, speechWords};
const KeywordList music{musicShortForms, musicWords};
const KeywordList sfx{sfxShortForms, sfxWords};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool containsAny(std::string_view text, const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return contains(text, part); });
}

bool isOneOf(std::string_view text, const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A name's words: split on white space and punctuation that separates words in names.
const Regex& nameTokenSeparator() {
    // The plus sign makes a run such as " - " one separator, so it yields no empty words in the
    // middle of a name. The local static compiles the pattern once, at first use.
    static const Regex re(R"([_\-\s.,;:()\[\]]+)");
    return re;
}

// A production track name's words.
const Regex& productionTokenSeparator() {
    static const Regex re(R"([_\-\s.]+)");
    return re;
}

// Separators that the sync-reference and library-context patterns read as spaces.
const Regex& nameSeparators() {
    static const Regex re(R"([_\-.&+]+)");
    return re;
}

// The deliverable check keeps "&" so that "M&E" stays one mark.
const Regex& deliverableSeparators() {
    static const Regex re(R"([_\-.+]+)");
    return re;
}

// Not tied to the end of the name, so an extension with something after it, as in "Door.wav.03",
// is removed as well.
const Regex& audioExtensionRe() {
    static const Regex re(R"(\.(?:wav|aiff|aif|mxf|mp3|mp4|m4a|ogg|flac|raw))", Regex::caseless);
    return re;
}

// Takes a whole chain of endings at once, such as "-01_002". A counter has one to three digits, so
// a four-digit ending like "_2024" stays in the name.
const Regex& takeCounterRe() {
    static const Regex re(R"((\s*\(\+\s*stitched\)|[\.\-_]\d{1,3})+$)", Regex::caseless);
    return re;
}

const Regex& newSuffixRe() {
    static const Regex re(R"(\.new$)", Regex::caseless);
    return re;
}

const Regex& sideSuffixRe() {
    static const Regex re(R"([_.][lr]$)", Regex::caseless);
    return re;
}

// Matches the "(Mono)" and "(Stereo)" that dropBaseNameDuplicates appends to renamed tracks, so
// that the mark is not read as words of the name.
const Regex& trackWidthMarkRe() {
    static const Regex re(R"(\((?:stereo|mono)\))", Regex::caseless);
    return re;
}

// The category's share of the classifier's 19 labels: what a stem mass must exceed to count.
double stemBaseRate(Category category) {
    // The shares add up to 19 of 19. Without a default label, compilers that warn about unhandled
    // enumerators will point here when a category is added. A base of 0 lets a mass count in full.
    switch (category) {
    case Category::speech:
        return 3.0 / 19.0;
    case Category::music:
        return 5.0 / 19.0;
    case Category::sfx:
        return 10.0 / 19.0;
    case Category::others:
        return 1.0 / 19.0;
    case Category::unknown:
    case Category::video:
        return 0;
    }
    return 0;
}

std::string nameOf(Category category) {
    return categoryName(category).toStdString();
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += separator;
        out += lines[i];
    }
    return out;
}

double valueOr0(const std::map<Category, double>& map, Category category) {
    const auto it = map.find(category);
    return it == map.end() ? 0 : it->second;
}

} // namespace

std::string lowerText(std::string_view text) {
    // Goes through QString so that letters beyond ASCII are lowered too: "MÚSICA" becomes "música"
    // and can match the keyword lists, which a bytewise tolower would miss.
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::string trimmedText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
}

// Returns one piece more than there are non-empty matches, and keeps empty pieces: "_dx" gives ""
// and "dx". Callers skip the empty ones, but they still take up a position, which counts towards
// shortFormReach.
std::vector<std::string> splitText(std::string_view text, const Regex& separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (const RegexMatch& match : separator.findAll(text)) {
        // An empty match would cut the text without consuming anything.
        if (match.end == match.start)
            continue;
        pieces.emplace_back(text.substr(from, match.start - from));
        from = match.end;
    }
    pieces.emplace_back(text.substr(from));
    return pieces;
}

std::string fixedDecimals(double value, int decimals) {
    // snprintf never writes past the buffer and always ends the string, so a very large number is
    // cut short.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

std::string signedOneDecimal(double value) {
    return (value >= 0 ? "+" : "") + fixedDecimals(value, 1);
}

void ClipEvidence::add(Category category, const std::string& source, double weight, bool fromAudio,
                       bool qualifiesFloor, const std::optional<std::string>& subId) {
    // Returning before scores is touched keeps a zero from creating an entry, which would make
    // decide() see evidence where there is none.
    if (weight == 0)
        return;
    scores[category] += weight;
    trace.push_back(source + ' ' + signedOneDecimal(weight) + ' ' + nameOf(category));
    // A negative weight lowers only the total and appears in the trace. It leaves floorScores and
    // the strongest tags alone, so the floor measures the support gathered before discounts.
    if (!(weight > 0))
        return;
    // Kept apart from the total so that discountAudio can tell how much of a score came from the
    // classifier.
    if (fromAudio)
        audioScores[category] += weight;
    if (!qualifiesFloor)
        return;
    floorScores[category] += weight;
    // Replaces a tag only when the new weight is strictly greater, so the earlier one wins a tie.
    // The test-tone sub-category relies on this against an audio verdict of the same 2.5.
    const auto keepStrongest = [&](std::map<Category, Tagged>& best, const std::string& tag) {
        const auto it = best.find(category);
        if (it == best.end())
            best.emplace(category, Tagged{tag, weight});
        else if (weight > it->second.weight)
            it->second = Tagged{tag, weight};
    };
    keepStrongest(bestSource, source);
    if (subId)
        keepStrongest(bestSub, *subId);
}

double ClipEvidence::discountAudio(Category category, const std::string& source, double amount) {
    const double audio = audioOf(category);
    if (!(audio > 0) || !(amount > 0))
        return 0;
    const double taken = std::min(amount, audio);
    add(category, taken < amount ? source + ":capped" : source, -taken);
    // add() does not lower audioScores for a negative weight, so it is done here. Otherwise a
    // second discount on the same category could take the same score again.
    audioScores[category] = audio - taken;
    return taken;
}

double ClipEvidence::audioOf(Category category) const {
    return valueOr0(audioScores, category);
}

// Settles the category whatever the scores say. Evidence added afterwards still reaches the trace
// and can supply the sub-category.
void ClipEvidence::setAbsolute(Category category, const std::string& source) {
    absoluteCategory = category;
    absoluteSource = source;
    trace.push_back(source + " ABSOLUTE " + nameOf(category));
}

Decision ClipEvidence::decide() const {
    const std::string traceText = joined(trace, " | ");
    const auto subOf = [&](Category category) -> std::optional<std::string> {
        const auto it = bestSub.find(category);
        if (it == bestSub.end())
            return std::nullopt;
        return it->second.tag;
    };
    // The infinite margin marks a decision that no score could have overturned.
    if (absoluteCategory)
        return {*absoluteCategory, subOf(*absoluteCategory),
                std::numeric_limits<double>::infinity(), absoluteSource.value_or(std::string()),
                traceText};
    if (scores.empty())
        return {Category::unknown, std::nullopt, 0, "no-evidence", traceText};

    std::vector<std::pair<Category, double>> ranked(scores.begin(), scores.end());
    // categoryTieRank makes the leader predictable when scores are equal. An exact tie still ends
    // as unknown because its margin is 0; the rank only affects which floor is tested, and so
    // which reason is given.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return categoryTieRank(a.first) < categoryTieRank(b.first);
    });
    const auto [top, topScore] = ranked.front();
    // With no second category, or none above zero, the runner-up counts as 0 and the margin is the
    // leader's whole score.
    const double runnerUp = ranked.size() >= 2 && ranked[1].second > 0 ? ranked[1].second : 0;
    const double margin = topScore - runnerUp;
    // Tested before the margin, so a leader that fails both is reported as "low-evidence". The
    // real margin is returned either way.
    if (valueOr0(floorScores, top) < decisionFloor)
        return {Category::unknown, std::nullopt, margin, "low-evidence", traceText};
    if (!(topScore > 0) || margin < decisionMargin)
        return {Category::unknown, std::nullopt, margin, "low-margin", traceText};
    const auto source = bestSource.find(top);
    return {top, subOf(top), margin, source == bestSource.end() ? "combined" : source->second.tag,
            traceText};
}

// Rescales a mass so that the base rate becomes 0 and a full mass stays 1. A mass of 0.8 gives
// about 0.76 for speech (base 3/19) but about 0.58 for effects (base 10/19), which has more labels
// to collect mass by chance.
double mlStemExcess(Category category, double mass) {
    const double base = stemBaseRate(category);
    return mass > base ? (mass - base) / (1 - base) : 0;
}

// Returns 2 for a short form among the first three words, 1 for a long word anywhere, else 0.
// "vo_intro" scores 2 for speech; "city night rain vo" scores 0, as "vo" is the fourth word.
// Tokens and text must already be lower case.
int _matchStrength(const std::vector<std::string>& tokens, std::string_view text,
                   const KeywordList& list) {
    for (std::size_t i = 0; i < tokens.size() && i < shortFormReach; ++i)
        if (!tokens[i].empty() && isOneOf(tokens[i], list.shortForms))
            return 2;
    for (const std::string& token : tokens)
        if (!token.empty() && containsAny(token, list.words))
            return 1;
    // Catches keywords that the split tears apart, such as "room_tone" or "colonna sonora".
    return containsAny(text, list.words) ? 1 : 0;
}

// True exactly when _matchStrength would be above 0; it serves callers that do not need to know
// how strong the match is.
bool _matchesCategory(const std::vector<std::string>& tokens, std::string_view text,
                      const KeywordList& list) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.empty())
            continue;
        if (i < shortFormReach && isOneOf(token, list.shortForms))
            return true;
        if (containsAny(token, list.words))
            return true;
    }
    return containsAny(text, list.words);
}

std::optional<Category> classifyClipByMetadata(const Json& metadata) {
    if (!metadata.is_object())
        return std::nullopt;
    const auto description = metadata.find("bext_description");
    if (description == metadata.end() || !description->is_string())
        return std::nullopt;
    // The first track entry that matches any category decides, and later ones are not read.
    // "zTRK1=Boom" followed by "zTRK2=MX" is therefore speech. Empty or unrecognized values pass
    // on to the next entry.
    for (const RegexMatch& match :
         productionTrackRe().findAll(description->get_ref<const std::string&>())) {
        const std::string value = trimmedText(lowerText(match.group(1)));
        if (value.empty())
            continue;
        // Checked before the keyword lists, and as a substring, so "Boom 1" is speech wherever the
        // word stands in the value.
        if (containsAny(value, productionSpeechMarks))
            return Category::speech;
        const auto tokens = splitText(value, productionTokenSeparator());
        if (_matchesCategory(tokens, value, trackSpeech))
            return Category::speech;
        if (_matchesCategory(tokens, value, music))
            return Category::music;
        if (_matchesCategory(tokens, value, sfx))
            return Category::sfx;
    }
    return std::nullopt;
}

// Either a filled SCENE or TAKE is enough; the originator is consulted only without them. A
// missing, empty or non-text value counts as absent.
bool hasProductionMetadata(const Json& metadata) {
    if (!metadata.is_object())
        return false;
    const auto nonEmptyText = [&](const char* key) -> const std::string* {
        const auto it = metadata.find(key);
        if (it == metadata.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
            return nullptr;
        return &it->get_ref<const std::string&>();
    };
    if (nonEmptyText("SCENE") || nonEmptyText("TAKE"))
        return true;
    const std::string* originator = nonEmptyText("originator");
    return originator && containsAny(lowerText(*originator), recorderNames);
}

// The steps peel endings from the outside in, as each pattern but the first matches only at the
// end. "Door.L.new.03" loses ".03", then ".new", then ".L", and becomes "door"; with ".new" tried
// first, it would stay.
std::string _clipBaseName(std::string_view name) {
    std::string base = audioExtensionRe().replaceAll(name, "");
    base = takeCounterRe().replaceAll(base, "");
    base = newSuffixRe().replaceAll(base, "");
    base = sideSuffixRe().replaceAll(base, "");
    return lowerText(base);
}

std::optional<NameSignal> clipNameSignal(std::string_view clipName) {
    const std::string base = _clipBaseName(clipName);
    if (base.empty())
        return std::nullopt;
    const auto tokens = splitText(base, nameTokenSeparator());
    const int speech = _matchStrength(tokens, base, clipSpeech);
    // Speech wins outright, even when music or effect words are present as well.
    if (speech > 0)
        return NameSignal{Category::speech, speech == 2};
    const int musicStrength = _matchStrength(tokens, base, music);
    const int sfxStrength = _matchStrength(tokens, base, sfx);
    // Equal here means that neither matched or both did. "mx_door_hit" names music and an effect,
    // so it gives no signal and the choice is left to other evidence.
    if ((musicStrength > 0) == (sfxStrength > 0))
        return std::nullopt;
    return musicStrength > 0 ? NameSignal{Category::music, musicStrength == 2}
                             : NameSignal{Category::sfx, sfxStrength == 2};
}

std::optional<NameSignal> trackNameSignal(std::string_view trackName) {
    const std::string name = lowerText(trimmedText(trackWidthMarkRe().replaceAll(trackName, "")));
    if (name.empty())
        return std::nullopt;
    const auto tokens = splitText(name, nameTokenSeparator());
    // Any strength counts the same, and strong is always false here, because a track name has a
    // single weight.
    if (_matchStrength(tokens, name, trackSpeech) > 0)
        return NameSignal{Category::speech, false};
    const bool isMusic = _matchStrength(tokens, name, music) > 0;
    const bool isSfx = _matchStrength(tokens, name, sfx) > 0;
    if (isMusic == isSfx)
        return std::nullopt;
    return NameSignal{isMusic ? Category::music : Category::sfx, false};
}

const Regex& _syncReferenceRe() {
    // "2 pop" only as a word of its own: "32 pop songs" and "K2 Pop Hit" are no sync marks.
    static const Regex re(
        R"(\b2\s?pop\b|\bslate\b|\bcountdown\b|\bbars?\b\s*(and\s+)?tone|\b1k(hz)?\s+tone)");
    return re;
}

// A match makes addNameEvidence ignore the clip's name, since a full mix or M&E names a delivery
// and not one kind of sound. The pattern is case-sensitive, so it needs lowered text.
const Regex& _deliverableMixRe() {
    static const Regex re(R"(\bdme\b|\bm\s*&\s*e\b|\bsplits\b|\btexted\b|\btextless\b)"
                          R"(|\bfull\s?mix\b|\bprint\s?masters?\b|\bmixdown\b)");
    return re;
}

// Most of these match inside longer words, as in "crashing"; "hit" and "gun" need word boundaries,
// so "white" and "begun" do not trigger them.
const Regex& _sfxLibraryContextRe() {
    static const Regex re(R"(boom|whoosh|swoosh|slam|crash|explosion|explode|impact|punch|cannon)"
                          R"(|riser|stinger|braam|sweep|drone|\bhits?\b|\bgun\b)");
    return re;
}

const Regex& _testToneNameRe() {
    static const Regex re(R"(\b1000\s?hz\b|\b1\s?khz\b|\btest\s?tones?\b|\bref\s?tones?\b)"
                          R"(|\breference\s+tones?\b)");
    return re;
}

// The lazy group stops at the first CRLF or at the end, so each entry of a multi-line description
// yields its own value.
const Regex& productionTrackRe() {
    static const Regex re(R"(zTRK\d*=(.*?)(?:\r\n|$))", Regex::caseless);
    return re;
}

// Needed for the word boundaries in the patterns: an underscore counts as a word character, so
// "SFX_1kHz_Tone" would hide "1khz". Here it becomes "sfx 1khz tone", and the test-tone pattern
// matches.
std::string spacedLowerName(std::string_view name) {
    return nameSeparators().replaceAll(lowerText(name), " ");
}

namespace {

// The clip's duration in seconds: its own, else from its sample count, else 0.
double clipSeconds(const DescribedClip& clip, double sampleRate, const FieldPlace& place) {
    if (const auto seconds = readNumber(clip.keys, clip.durationSeconds, place))
        return *seconds;
    // For example, 96000 samples at a rate of 48000 make 2 seconds. A clip without either key gets
    // 0 and is then treated as the shortest possible clip by every duration rule.
    if (const auto samples = readNumber(clip.keys, clip.duration, place))
        return *samples / sampleRate;
    return 0;
}

// Takes the key out of the clip, returning its value when it was of its kind.
template <class T, KeyName K> std::optional<T> takeKey(DescribedClip& clip, Field<T, K>& field) {
    // The value is copied out before the erase, which would otherwise leave nothing to return.
    std::optional<T> value = field.get();
    clip.keys.erase(field);
    return value;
}

// For both names an answer from the recognition engine replaces the keyword reading and is never
// added to it, so one name is not counted twice.
void addNameEvidence(ClipEvidence& evidence, const std::string& clipName,
                     const std::string& trackName, const RecognizedNames& names) {
    const std::string forDeliverables =
        deliverableSeparators().replaceAll(lowerText(clipName), " ");
    if (!_deliverableMixRe().search(forDeliverables)) {
        if (const auto engine = names.find(clipName); engine != names.end()) {
            const RecognizedName& answer = engine->second;
            // A speech answer for a name full of effect-library words is kept only as a hint: 0.5
            // in place of 2.0, and without its sub-category.
            if (answer.category == Category::speech &&
                _sfxLibraryContextRe().search(spacedLowerName(clipName)))
                evidence.add(Category::speech, "prior:engine-name:sfx-context",
                             engineNameSfxContextWeight);
            else
                evidence.add(answer.category, "prior:engine-name", engineNameWeight, false, true,
                             answer.subId);
        } else if (const auto signal = clipNameSignal(clipName)) {
            if (signal->strong)
                evidence.add(signal->category, "prior:clip-name", strongClipNameWeight);
            else
                evidence.add(signal->category, "prior:clip-name:weak", weakClipNameWeight);
        }
    }
    // Outside the deliverable check, so a clip named "Full Mix" is still judged by its track's
    // name.
    if (const auto engine = names.find(trackName); engine != names.end())
        evidence.add(engine->second.category, "prior:engine-track", trackNameWeight, false, true,
                     engine->second.subId);
    else if (const auto signal = trackNameSignal(trackName))
        evidence.add(signal->category, "prior:track-name", trackNameWeight);
}

} // namespace

// Changes the clip as well as judging it: the classifier's keys are taken out and its confidence
// may be written. The category itself is only returned, and storing it is left to the caller.
Decision decideClip(DescribedClip& clip, const std::string& trackName, const RecognizedNames& names,
                    double sampleRate, const FieldPlace& place) {
    ClipEvidence evidence;

    // Rows 1: production metadata.
    if (clip.metadata) {
        const Json& metadata = clip.metadata->value;
        if (const auto category = classifyClipByMetadata(metadata)) {
            // Only speech is settled outright. A music or effects entry adds 3.0, which a filled
            // SCENE or TAKE key can cancel with 3.0 for speech.
            if (*category == Category::speech)
                evidence.setAbsolute(Category::speech, "metadata:ztrk");
            else
                evidence.add(*category, "metadata:ztrk", metadataWeight);
        }
        if (hasProductionMetadata(metadata))
            evidence.add(Category::speech, "prior:production-metadata", productionMetadataWeight);
    }

    // Rows 2 and 3: the clip's and the track's names. A test tone is a UI / beeps / tones
    // effect, the home the catalogue gives tones.
    const std::string clipName = clipNameOf(clip, place);
    // Has to come before the audio rows: its 2.5 can at best be equalled there, and the earlier
    // sub-category survives a tie.
    if (_testToneNameRe().search(spacedLowerName(clipName)))
        evidence.add(Category::sfx, "prior:test-tone-name", testToneNameWeight, false, true,
                     std::string("fx-ui-beeps"));
    addNameEvidence(evidence, clipName, trackName, names);

    // Rows 4: the classifier program's verdict, weighted down for short clips.
    const double seconds = clipSeconds(clip, sampleRate, place);
    // Falls in a straight line from 1.0 at two seconds to 0.35 at zero, with no jump at the limit.
    // One second gives 0.5 * 0.65 + 0.35 = 0.675.
    const double durationFactor =
        seconds >= fullWeightDuration ? 1.0 : seconds / fullWeightDuration * 0.65 + 0.35;
    // All four keys are taken out before any is examined, so they leave the clip even when the
    // verdict turns out to be unusable.
    const auto mlCategory = takeKey(clip, clip.mlCategory);
    const std::optional<std::string> verdictSub = takeKey(clip, clip.mlSubId);
    const auto mlConfidence = takeKey(clip, clip.mlConfidence);
    const auto mlMasses = takeKey(clip, clip.mlMasses);
    std::optional<Category> verdict;
    if (mlCategory)
        verdict = categoryFromString(QString::fromStdString(*mlCategory));
    const double confidence = mlConfidence ? mlConfidence->real() : defaultAudioConfidence;
    const bool knownVerdict = verdict && *verdict != Category::unknown;
    // The masses and the single verdict are alternatives, since adding both would count the same
    // analysis twice. The verdict scores only when there are no masses.
    if (mlMasses && !mlMasses->value.empty()) {
        for (const auto& [stem, mass] : mlMasses->value.items()) {
            if (!mass.is_number())
                continue;
            const Category category = categoryFromString(QString::fromStdString(stem));
            if (category == Category::unknown)
                continue;
            const double excess = mlStemExcess(category, mass.get<double>());
            if (!(excess > 0))
                continue;
            // The classifier's sub-category belongs to its verdict, so the other stems are added
            // without one.
            evidence.add(category,
                         "ml:" + nameOf(category) + ':' + fixedDecimals(mass.get<double>(), 2),
                         excess * audioScale * durationFactor, true, true,
                         verdict == category ? verdictSub : std::nullopt);
        }
    } else if (knownVerdict) {
        // The same rescaling as mlStemExcess, applied to the confidence. The default 0.6 for
        // speech on a long clip gives about 0.525 * 2.5 = 1.31, enough to pass the floor alone.
        const double base = stemBaseRate(*verdict);
        const double share = confidence > base ? (confidence - base) / (1 - base) : 0;
        evidence.add(*verdict, "ml:" + fixedDecimals(confidence, 2),
                     share * audioScale * durationFactor, true, true, verdictSub);
    }
    // Records the classifier's own confidence, even when the final decision falls on another
    // category.
    if (knownVerdict)
        clip.keys.set(clip.confidence, DescribedNumber(confidence));

    // Rows 5: what the classifier program is known to get wrong.
    if (readNumber(clip.keys, clip.channelCount, place).value_or(1) > 1)
        evidence.discountAudio(Category::speech, "rule:stereo-speech", stereoSpeechDiscount);
    // A one second clip with music mass 0.6 has about 0.77 of music audio, less than the discount
    // of 1.0, so all of it is taken.
    if (seconds < shortMusicDuration) {
        const double taken =
            evidence.discountAudio(Category::music, "rule:short-music", shortMusicDiscount);
        // Effects gain only if something was really taken from music and effects already had
        // support of their own. The bonus does not count towards the floor, so it can widen a lead
        // but not justify one.
        if (taken > 0 && valueOr0(evidence.floorScores, Category::sfx) > 0)
            evidence.add(Category::sfx, "rule:short-music", shortMusicToSfx, false, false);
    }
    // Draws on what the stereo rule left of the speech audio, so the two together never take more
    // than the classifier gave.
    if (seconds < tinySpeechDuration)
        evidence.discountAudio(Category::speech, "rule:tiny-speech", tinySpeechDiscount);

    return evidence.decide();
}

} // namespace mirelo
