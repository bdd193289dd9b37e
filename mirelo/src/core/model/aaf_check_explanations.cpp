/*
 * Finds the help text for one line of the AAF check report. A table of built-in texts is turned
 * once into a hash from each accepted spelling of a check's name to its text. The lookup then goes
 * from the most specific source to the least: the line's own text, the table, the line's action.
 */
#include "core/model/aaf_check_explanations.h"

#include <QHash>

namespace mirelo {
namespace {

using Texts = QHash<QString, QString>;

const Texts& builtInTexts() {
    // Built on the first call and kept for the life of the program; the language runs this
    // initialisation once even when threads race to it.
    static const Texts texts = [] {
        // Each text with the keys (up to four) that name it.
        const struct {
            // Rows with fewer than four spellings leave the remaining pointers null, which the
            // loop below skips. A spelling must not recur in another row, as the later insert
            // would replace the earlier text.
            const char* keys[4];
            const char* text;
        } table[] = {
            {{"handleLength", "handle_length", "handle length"},
             "Handles are the extra audio frames beyond each clip's visible edit point. Short "
             "handles limit your ability to trim or adjust clips during the mix. Professional "
             "sessions should have at least 1 second of handle on each side."},
            {{"editRateSync", "edit_rate_sync", "edit_rate_vs_picture", "edit rate sync"},
             "The edit rate defines how the timeline interprets timecode. A mismatch between "
             "clips and the session edit rate can cause sync drift or import errors."},
            {{"mediaHandling", "media_handling", "media handling"},
             "This AAF references media files stored outside itself. The session will only work "
             "if all referenced files are accessible at their expected paths when you import. "
             "Make sure the media folder accompanies the AAF."},
            {{"duplicateClips", "duplicate_clips", "duplicate clips"},
             "Duplicate clip references can cause confusion during the mix and may result in "
             "unintended audio being included. Review and remove any unintended duplicates."},
            {{"containerFormat", "container_format", "container format"},
             "OMF 2.0 is a legacy format with a 2 GB per-file hard limit. It still works, but "
             "modern AAF removes this restriction. Only use OMF if your downstream stage "
             "specifically requires it."},
            {{"sampleRate", "sample_rate", "sample rate"},
             "The standard sample rate for professional post-production is 48 kHz. Importing at "
             "the wrong sample rate will cause pitch and duration issues unless your DAW "
             "resamples automatically."},
            {{"bitDepth", "bit_depth", "bit depth"},
             "Bit depth determines the dynamic range of the audio. 24-bit is the professional "
             "standard for post-production. Lower bit depths reduce headroom and increase noise."},
            {{"start_tc_zero", "start timecode at zero"},
             "Professional sessions usually start at 01:00:00:00. A zero start timecode may "
             "indicate the picture reference was not honoured during export, which can cause "
             "sync issues when importing into a DAW."},
        };
        Texts byKey;
        for (const auto& row : table)
            for (const char* key : row.keys)
                if (key)
                    byKey.insert(QString::fromUtf8(key), QString::fromUtf8(row.text));
        return byKey;
    }();
    return texts;
}

} // namespace

std::optional<QString> resolveExplanation(const CheckEntry& entry) {
    // An empty explanation counts as none, so that it does not hide the built-in text.
    if (entry.explanation && !entry.explanation->isEmpty())
        return entry.explanation;
    const Texts& texts = builtInTexts();
    // The key is tried as given first because a camel-case spelling such as handleLength would
    // miss once lower-cased. Sample_Rate is found on the second try, and a label "Bit Depth" on
    // the third.
    for (const QString& name : {entry.key, entry.key.toLower(), entry.label.toLower()}) {
        const auto it = texts.constFind(name);
        if (it != texts.constEnd())
            return *it;
    }
    if (entry.action && !entry.action->isEmpty())
        return entry.action;
    return std::nullopt;
}

} // namespace mirelo
