// Program-wide constants of the classifier, and the settings it takes from the environment.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ambro {

// The four stems a class label belongs to, in this order.
enum class Stem { dialogue, music, effects, silence };

inline constexpr std::array<Stem, 4> kStems = {Stem::dialogue, Stem::music, Stem::effects,
                                               Stem::silence};

std::string_view toText(Stem stem);
// Only the four texts of toText give a stem.
std::optional<Stem> stemFromText(std::string_view text);

inline constexpr std::string_view kModelInputName = "waveform";
inline constexpr double kSampleRate = 32000.0;
inline constexpr std::size_t kWindowSize = 320000; // 10 s at 32 kHz

// Class labels in the order of the model's scores, and the stem of each.
inline constexpr std::size_t kLabelCount = 19;
inline constexpr std::array<std::string_view, kLabelCount> kLabels = {"sync_dialogue",
                                                                      "studio_speech",
                                                                      "crowd_walla",
                                                                      "non_verbal_vocal",
                                                                      "singing",
                                                                      "instrumental_music",
                                                                      "music_with_vocals",
                                                                      "electronic_music",
                                                                      "music_stems",
                                                                      "ambience",
                                                                      "hard_effects",
                                                                      "foley",
                                                                      "designed_sfx",
                                                                      "whooshes",
                                                                      "impacts",
                                                                      "risers",
                                                                      "drones_textures",
                                                                      "ui_tones",
                                                                      "silence"};
inline constexpr std::array<Stem, kLabelCount> kStemForClass = {
    Stem::dialogue, Stem::dialogue, Stem::effects, Stem::dialogue, Stem::music,
    Stem::music,    Stem::music,    Stem::music,   Stem::music,    Stem::effects,
    Stem::effects,  Stem::effects,  Stem::effects, Stem::effects,  Stem::effects,
    Stem::effects,  Stem::effects,  Stem::effects, Stem::silence};
inline constexpr std::size_t kSilenceClass = kLabelCount - 1;

// The level gate: a window is silence, and never reaches the model, when no sample of it reaches
// -44 dBFS. That is the floor of real silence (digital silence, room tone at -60 dBFS RMS, whose
// peaks stay under it); an event above it, however short, is heard, whatever the window's
// average level.
inline constexpr float kSilenceFloor = 0.00630957f; // -44 dBFS
inline constexpr double kSilenceWindowProb = 0.6;
inline constexpr double kShortMusicDuration = 3.0;
inline constexpr double kDialogueOverrideMaxDuration = 180.0;
inline constexpr double kDialoguePeakMass = 0.8;

// The model folder, found beside the program.
inline constexpr std::string_view kModelFolderName =
    "htsat_no_imagenet_full_valid_tarvo_sound_set_benchmark_plus_pseudo_20260703-133602"
    "__static_bilinear_patched__fp16.mlmodelc";

// A decimal number in C-locale syntax: optional sign, digits with an optional point, an
// optional exponent; the whole text must be the number (no white space around it). The value
// may still be infinite when the exponent overflows.
std::optional<double> parseNumber(std::string_view text);

inline constexpr double kDefaultIdleSeconds = 600.0;
inline constexpr std::string_view kSocketFileName = "ambrolight.sock";

// What the environment says, read once when the program starts.
struct Settings {
    double idleSeconds = kDefaultIdleSeconds; // AMBRO_IDLE_SECONDS, finite and not negative
    // AMBRO_SOCKET, else ambrolight.sock in $XDG_RUNTIME_DIR, else in the folder
    // ambrolight-<uid> of the temporary folder. Its folder must be private to the user.
    std::string socketPath;
    bool noDaemon = false; // AMBRO_NO_DAEMON set, whatever its value
};

// getenv-like lookup: the variable's value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

Settings readSettings(const EnvLookup& lookup, unsigned userId);
// From the process's own environment and effective user id.
Settings readSettings();

} // namespace ambro
