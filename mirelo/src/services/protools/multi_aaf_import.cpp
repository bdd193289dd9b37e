/*
 * Imports the AAFs of a manifest into the open Pro Tools session, one entry at a time.
 * checkSession first compares rates and start times, then collects the track names in use into a
 * name pool. For each entry importEntry plans track names, imports the AAF, has checkAndRepair
 * measure where the clips landed, and only then lets consolidate move them onto the merged tracks.
 * Run carries what the entries share, while origin_ and report_ live in the object, so one import
 * may run at a time. cleanupStagingTracks comes last and needs the plans and failed entries
 * gathered before.
 */
#include "services/protools/multi_aaf_import.h"

#include "core/operations/multi_aaf/staged_track_targets.h"
#include "core/operations/multi_aaf/tc_shift.h"
#include "core/operations/name_pool.h"
#include "core/support/print.h"
#include "session_text_parser.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace mirelo {

namespace {

using namespace std::chrono_literals;

QString number(double value) {
    return QString::number(value);
}

QString trueFalse(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// What an awaited step raised, nothing when it went through: every step here logs what fails
// and goes on.
struct Failure {
    // Holds whatever was thrown, of whatever type, so that it can be turned into text after the
    // catch block has been left.
    std::exception_ptr error;
    // True means that the step failed, so "if (const Failure failure = ...)" enters its block on
    // an error and not on success.
    explicit operator bool() const { return static_cast<bool>(error); }
};

// Turns an exception of the awaited step into a value. A step built from a lambda called on the
// spot must be awaited in the same expression: the coroutine reaches its captures through the
// lambda object, which is gone once that expression ends.
QCoro::Task<Failure> failureOf(QCoro::Task<void> step) {
    Failure failure;
    try {
        co_await std::move(step);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

// The namespace has to be spelled out: inside this function the plain name finds only this
// overload, which hides the one taking an exception pointer.
QString failureText(const Failure& failure) {
    return mirelo::failureText(failure.error);
}

bool ratesDiffer(double a, double b) {
    return std::abs(a - b) >= 0.01;
}

std::vector<Span> spansOf(const QList<ClipRange>& runs) {
    std::vector<Span> out;
    for (const ClipRange& r : runs)
        out.push_back(Span{r.start, r.end});
    return out;
}

// Per track name of the session text: its clip ranges (tracks of one name share a list).
QMap<QString, QList<ClipRange>> clipRangesOf(const SessionInfo& session) {
    QMap<QString, QList<ClipRange>> out;
    for (const SessionTrack& track : session.tracks) {
        QList<ClipRange>& ranges = out[QString::fromStdString(track.track_name)];
        for (const SessionClip& clip : track.clips)
            ranges.append(ClipRange{clip.end_time, clip.start_time});
    }
    return out;
}

} // namespace

QString placementOriginText(PlacementOrigin origin) {
    return origin == PlacementOrigin::midnight ? QStringLiteral("midnight")
                                               : QStringLiteral("session");
}

// Works out how many frames an entry's own start timecode must move to reach its arranged place;
// nothing when that timecode cannot be parsed. Example with 25 fps throughout and 48000 Hz:
// startSample 172,800,000 is 01:00:00:00, or 3600 real seconds, so targetFrame is 90,000. A source
// start of 00:59:58:00 is frame 3598 * 25 = 89,950, and shiftFrames is 50.
std::optional<EntryTimecodeShift> entryTimecodeShift(const MultiAafManifestEntry& entry,
                                                     int targetRate, double targetFps,
                                                     double sessionFps, bool sessionDropFrame) {
    const std::optional<Timecode> source = Timecode::tryParse(entry.timecodeStart);
    if (!source)
        return std::nullopt;
    EntryTimecodeShift s;
    s.sourceFps = entry.fps;
    // Timecode labels count in whole frames per second, so 29.97 is numbered as 30 and 23.976 as
    // 24. The nominal rate is for reading labels; the real rate in sourceFps is for turning
    // seconds into frames.
    s.nominalFps = std::llround(entry.fps);
    s.sourceDropFrame = entry.timecodeStart.contains(QLatin1Char(';'));
    s.arranged = samplesToTimecode(entry.startSample, targetRate, targetFps);
    s.realSeconds = tcRealSeconds(s.arranged, sessionDropFrame, sessionFps);
    // Counts the frames that have really played by then, hence the real rate: 3600 seconds at
    // 29.97 fps are 107,892 frames. That is a frame count and not a label, so it can be compared
    // with sourceFrame once the labels skipped by drop-frame are taken off there.
    s.targetFrame = std::llround(s.realSeconds * s.sourceFps);
    s.sourceFrame = (source->hours * 3600 + source->minutes * 60 + source->seconds) * s.nominalFps +
                    source->frames;
    // Drop-frame skips two labels at the start of each minute, four at 60 fps, except in every
    // tenth minute. 01:00:00;00 at nominal 30 is first counted as 108,000; its 60 minutes contain
    // 6 tenth minutes, so 2 * (60 - 6) = 108 is taken off, which leaves 107,892. At other nominal
    // rates a semicolon changes nothing in the count.
    if (s.sourceDropFrame && (s.nominalFps == 30 || s.nominalFps == 60)) {
        const std::int64_t minutes = source->hours * 60 + source->minutes;
        s.sourceFrame -= (s.nominalFps == 60 ? 4 : 2) * (minutes - minutes / 10);
    }
    // Positive when the entry has to move later on the timeline, negative when it has to move
    // earlier.
    s.shiftFrames = s.targetFrame - s.sourceFrame;
    s.sent = labelForRealSeconds(sessionDropFrame, s.realSeconds, sessionFps);
    return s;
}

// Starts from the options of the whole run and changes a copy, so what one entry needs does not
// carry over to the next. The map target is filled in even when mapping is off; the mapping option
// alone decides between the two modes.
SessionData entryImportOptions(const SessionData& options, const MultiAafManifestEntry& entry,
                               int targetRate, bool mapping, const Timecode& sent) {
    SessionData out = options;
    if (entry.sampleRate != targetRate)
        out.audioMediaOption = AudioMediaOption::forseToTargetSession;
    out.timecodeMapping =
        mapping ? TimecodeMappingOption::mapStartTimecode : TimecodeMappingOption::maintainAbsolute;
    out.timecodeMapTarget = sent.format();
    // The session start is read once in checkSession and the placement checks measure against it,
    // so an import must not move it.
    out.adjustSessionStartToMatchSource = false;
    return out;
}

// Removes one extension at the very end, in upper or lower case: "Reel 1.AAF" gives "Reel 1" and
// "a.aaf.aaf" gives "a.aaf". A name without the extension stays as it is.
QString entryMarkerName(const QString& entryName) {
    static const QRegularExpression aafExtension(QStringLiteral("\\.aaf$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QString name = entryName;
    name.remove(aafExtension);
    return name;
}

// Both lists are needed: the project's names may not exist in the session yet, and the session may
// hold tracks the project knows nothing of. A per-entry track must collide with neither.
QStringList entryNamePoolSeed(const Project& project, const QStringList& liveNames) {
    QStringList seed;
    for (const Track& track : project.tracks())
        seed << track.proToolsName();
    return seed + liveNames; // the pool keeps a name once
}

// Lists the planned landing tracks that "present" does not know, each with the width it needs. A
// track is as wide as its widest clip: one mono and one stereo clip give 2 channels. A source
// track without clips gets 1.
std::vector<WantedTrack> missingLandingTracks(const MultiAafManifestEntry& entry,
                                              const EntryImportPlan& plan, const Project& project,
                                              const std::function<bool(const QString&)>& present) {
    QMap<QString, int> channelsOf;
    for (auto it = entry.trackOfClip.cbegin(); it != entry.trackOfClip.cend(); ++it) {
        const auto clip = project.clips().constFind(it.key());
        // A clip id that the project does not hold counts as mono, so it never widens its track.
        const int channels = clip != project.clips().cend() ? (*clip)->channelCount() : 1;
        channelsOf[it.value()] = std::max(channelsOf.value(it.value(), 0), channels);
    }
    std::vector<WantedTrack> missing;
    for (const auto& [source, landing] : plan.landingByTrack)
        if (!present(landing))
            missing.push_back({landing.toStdString(), channelsOf.value(source, 1)});
    return missing;
}

// One frame of the slower of the two rates, rounded up, doubled when the entry has a rate of its
// own, plus two samples. At 48000 Hz and 25 fps a frame is 1920 samples, so the result is 1922, or
// 3842 for an entry with another rate. With 23.976 fps on one side the frame is 2002.002 samples,
// rounded up to 2003, which gives 2005.
Samples placementTolerance(int targetRate, double targetFps, double sessionFps,
                           bool entryRateDiffers) {
    const double slower = std::min(targetFps, sessionFps);
    const auto frame = static_cast<Samples>(std::ceil(targetRate / slower));
    return frame * (entryRateDiffers ? 2 : 1) + 2;
}

// Returns the one offset that all measured tracks share, or nothing when they do not agree, since
// only a common offset can be undone by shifting every track alike. The residuals used are those
// of the origin already learned. While none is learned, a session start other than zero leaves it
// open which list is right, and no offset is returned.
std::optional<Samples> consistentResidual(std::optional<PlacementOrigin> origin,
                                          const QList<Samples>& midnightResiduals,
                                          const QList<Samples>& sessionResiduals,
                                          std::optional<Samples> sessionStart, Samples tolerance,
                                          int targetRate, qsizetype expectedPositions) {
    const QList<Samples>* list = nullptr;
    if (origin == PlacementOrigin::session)
        list = &sessionResiduals;
    else if (origin == PlacementOrigin::midnight)
        list = &midnightResiduals;
    else if (!sessionStart || *sessionStart == 0)
        list = &midnightResiduals; // both origins are the same place
    // A single measurement proves nothing about the other tracks when the entry has two or more.
    // An entry with just one expected track needs no second witness.
    if (!list || list->isEmpty() || (list->size() == 1 && expectedPositions >= 2))
        return std::nullopt;
    // Each residual is compared with the first, not with its neighbour. With a tolerance of 1922,
    // the values 5000, 5100 and 4900 yield 5000, while 5000 and 9000 yield nothing.
    const Samples first = list->first();
    for (Samples r : *list)
        if (std::abs(r - first) > tolerance)
            return std::nullopt;
    // A day or more is no offset Pro Tools makes; it is a wrong origin.
    if (std::abs(first) >= static_cast<Samples>(targetRate) * 86'400)
        return std::nullopt;
    return first;
}

QString khzText(int sampleRate) {
    return QString::number(sampleRate / 1000.0, 'f', 1) + QStringLiteral(" kHz");
}

// Takes the first run of digits, so both "48000" and "48000.0" give 48000. Missing text, text
// without digits and a number too large for an int all give nothing, and checkSession then does
// not compare the rates.
std::optional<int> ptSampleRate(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = digits.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int rate = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(rate) : std::nullopt;
}

QString sampleRateStopText(int sessionRate, int targetRate) {
    return QStringLiteral("Pro Tools session is %1 but the merged project is %2. Set the session "
                          "to %2 and try again.")
        .arg(khzText(sessionRate), khzText(targetRate));
}

QString firstStartStopText(const QString& first, const QString& sessionStart) {
    return QStringLiteral(
               "The first arranged AAF starts at %1, before the Pro Tools session start (%2) "
               "\u2014 Pro Tools cannot place content there. Set the first AAF's timecode to %2 "
               "or later in the arrange screen, or move the session start to %1 or earlier "
               "(Setup > Session), and try again.")
        .arg(first, sessionStart);
}

// The text also serves as a signal: checkAndRepair compares an error with this message to tell
// "nothing landed" from "landed in the wrong place". Both sides must therefore build it from the
// same entry name. Only the part after the last slash is shown; without a slash, lastIndexOf gives
// -1 and the whole name is kept.
QString noTracksMessage(const QString& entryName) {
    return quoted(entryName.mid(entryName.lastIndexOf(QLatin1Char('/')) + 1)) +
           QStringLiteral(" imported no tracks into Pro Tools. Restart Pro Tools and try again "
                          "\u2014 after a failed import Pro Tools can silently refuse further "
                          "imports until restarted.");
}

// What one call of importAll works with.
struct MultiAafImport::Run {
    Run(ImportRunReport& r, Project p, MultiAafManifest m, SessionData o, MultiAafImportState& s)
        : report(r), project(std::move(p)), manifest(std::move(m)), options(std::move(o)),
          state(s) {}

    // The report and the state belong to the caller and must outlive the import. Project, manifest
    // and options are the run's own, so that they stay valid across every suspension of the
    // coroutines that refer to them.
    ImportRunReport& report;
    Project project;
    MultiAafManifest manifest;
    SessionData options;
    MultiAafImportState& state;
    int importStep = ImportRun::importStep;
    // A placeholder until checkSession replaces it with the session's rate, or with the manifest's
    // rate when the session's cannot be read.
    double sessionFps = 25;
    bool sessionDropFrame = false;
    std::optional<Samples> sessionStart;
    // Tracks known to exist in the session. It grows as landing tracks are prepared, so that a
    // later entry does not ask for them again.
    QSet<QString> liveNames;
    // The Pro Tools names of the project's own tracks. A landing track with one of these names is
    // a final track; any other is a staging track made for an entry.
    QSet<QString> finalNames;
    // One pool serves the whole run, because the names planned for one entry have to be taken into
    // account for the next.
    std::unique_ptr<NamePool> pool;
    QStringList sharedNames;
    // Texts for the user, joined into the final error of the step. Whoever adds one also puts the
    // entry into state.failedEntries, from which the number of imported AAFs is worked out.
    QStringList failures;

    // Uses the merged project's sample rate and frame rate, not the session's, so messages show
    // the labels of the arranged timeline.
    QString asTimecode(Samples samples) const {
        return samplesToTimecode(samples, manifest.sampleRate, manifest.fps).format();
    }
    // Ends the whole run and not just one entry: the import step gets the error and the steps
    // after it are aborted. The caller still has to return true itself.
    void stop(const QString& error) {
        report.setError(importStep, error);
        report.abortRemaining(importStep + 1);
    }
};

MultiAafImport::MultiAafImport(PstlService& proTools, CopyForImport copyForImport,
                               Settings settings)
    : proTools_(proTools), copyForImport_(std::move(copyForImport)),
      settings_(std::move(settings)) {}

void MultiAafImport::print(const QString& line) const {
    if (settings_.print)
        settings_.print(line);
}

QCoro::Task<void> MultiAafImport::pause(std::chrono::milliseconds wait) const {
    if (settings_.pause)
        co_await settings_.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

// The first origin found holds for the rest of the run; later calls change nothing. It decides
// which residuals consistentResidual may use when a later entry lands in the wrong place.
void MultiAafImport::learnOrigin(PlacementOrigin origin) {
    if (origin_)
        return;
    origin_ = origin;
    if (report_)
        report_->setPlacementOrigin(placementOriginText(origin));
}

// Returns true when the steps after the import must not run: the session check stopped it, Pro
// Tools does not answer, or no entry came through. One good entry is enough for false, even though
// the step itself then shows an error for the failed ones. report_ is set only while the import
// runs and is cleared on each return.
QCoro::Task<bool> MultiAafImport::importAll(ImportRunReport& report, Project project,
                                            MultiAafManifest manifest, SessionData options,
                                            MultiAafImportState& state) {
    Run run(report, std::move(project), std::move(manifest), std::move(options), state);
    report_ = &report;
    const bool stop = co_await checkSession(run);
    if (stop) {
        report_ = nullptr;
        co_return true;
    }
    const qsizetype n = run.manifest.entries.size();
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        // Asked again before each entry, since Pro Tools may stop answering during a long import.
        if (!co_await proTools_.healthCheck(settings_.healthRounds)) {
            // Entries already imported stay in the session; the rest are not tried.
            run.stop(QStringLiteral("Pro Tools not responding"));
            report_ = nullptr;
            co_return true;
        }
        const MultiAafManifestEntry& entry = run.manifest.entries[i];
        report.setProcessing(run.importStep);
        report.setStepDescription(run.importStep,
                                  QStringLiteral("%1 (%2/%3)")
                                      .arg(entry.name, QString::number(i + 1), QString::number(n)));
        // importEntry can fail in two ways: it throws, or it records a failure and returns
        // normally. Comparing the count before and after catches the second way, so that such an
        // entry is not logged as done.
        const qsizetype failedBefore = run.failures.size();
        if (const Failure failure = co_await failureOf(importEntry(run, i))) {
            const QString why = quoted(entry.name) + QStringLiteral(": ") + failureText(failure);
            print(QStringLiteral("[MultiImport] entry %1 failed: %2").arg(i).arg(why));
            run.failures << why;
            run.state.failedEntries.insert(i);
            print(QStringLiteral("[MultiRun] entry %1/%2 %3 FAILED after %4ms")
                      .arg(i + 1)
                      .arg(n)
                      .arg(quoted(entry.name), QString::number(clock.elapsed())));
        } else if (run.failures.size() == failedBefore) {
            print(QStringLiteral("[MultiRun] entry %1/%2 %3: %4ms")
                      .arg(i + 1)
                      .arg(n)
                      .arg(quoted(entry.name), QString::number(clock.elapsed())));
        }
    }
    report_ = nullptr;

    const qsizetype failed = run.state.failedEntries.size();
    // With three entries of which one failed, the step gets an error beginning "Imported 2 of 3
    // AAFs", yet the function returns false and the following steps go on with the two that
    // landed.
    if (!run.failures.isEmpty()) {
        report.setError(run.importStep, QStringLiteral("Imported %1 of %2 AAFs \u2014 %3")
                                            .arg(n - failed)
                                            .arg(n)
                                            .arg(run.failures.join(QStringLiteral(" \u00b7 "))));
    } else {
        report.setCompleted(run.importStep);
        report.setStepDescription(run.importStep, n == 1
                                                      ? QStringLiteral("1 AAF imported")
                                                      : QStringLiteral("%1 AAFs imported").arg(n));
    }
    if (failed < n)
        co_return false;
    report.abortRemaining(ImportRun::movementsStep);
    co_return true;
}

// Returns true when the import must not start. Just two findings do that: another sample rate, and
// content arranged before the session start. A query that fails is logged or passed over and its
// check is skipped, so an import is not refused merely because Pro Tools did not give an answer.
QCoro::Task<bool> MultiAafImport::checkSession(Run& run) {
    const int targetRate = run.manifest.sampleRate;
    const double targetFps = run.manifest.fps;

    std::optional<int> sessionRate;
    Failure failure = co_await failureOf([&]() -> QCoro::Task<void> {
        const OrderedJson session = co_await proTools_.getCurrentSession();
        std::optional<QString> rateText;
        // The rate may come as text or as a number. A number is written out first so that both
        // take the same way through ptSampleRate; a value of another type leaves the rate unknown.
        if (const auto it = session.find("sample_rate"); it != session.end()) {
            if (it->is_string())
                rateText = QString::fromStdString(it->get<std::string>());
            else if (it->is_number())
                rateText = QString::fromStdString(it->dump());
        }
        sessionRate = ptSampleRate(rateText);
    }());
    if (failure)
        print(QStringLiteral("[MultiImport] sample-rate pre-check skipped: %1")
                  .arg(failureText(failure)));
    if (sessionRate && *sessionRate != targetRate) {
        run.stop(sampleRateStopText(*sessionRate, targetRate));
        co_return true;
    }

    // An origin learned in an earlier run may not fit the session open now, so it is forgotten
    // here and in the report before any entry is measured.
    origin_.reset();
    run.report.setPlacementOrigin(std::nullopt);

    // Set before the query so that a failed or empty answer leaves the run with the arranged
    // timeline's rate and non-drop counting.
    run.sessionFps = targetFps;
    run.sessionDropFrame = false;
    failure = co_await failureOf([&]() -> QCoro::Task<void> {
        if (const auto info = co_await proTools_.getSessionTimecodeInfo()) {
            print(QStringLiteral("[MultiImport] session timecode: %1 (fps=%2, dropFrame=%3)")
                      .arg(QString::fromStdString(info->raw), number(info->fps),
                           trueFalse(info->dropFrame)));
            // Only a warning: the positions are worked out in real time from both rates, so the
            // import can go on.
            if (ratesDiffer(info->fps, targetFps))
                print(QStringLiteral("[MultiImport] WARNING: session runs at %1 fps%2 but the "
                                     "arranged timeline is %3 fps \u2014 importing at real-time "
                                     "positions; clips will not sit on the session frame grid.")
                          .arg(number(info->fps),
                               info->dropFrame ? QStringLiteral(" (drop-frame)") : QString(),
                               number(targetFps)));
            run.sessionFps = info->fps;
            run.sessionDropFrame = info->dropFrame;
        }
    }());
    if (failure)
        print(QStringLiteral("[MultiImport] frame-rate pre-check skipped: %1")
                  .arg(failureText(failure)));
    run.report.setSessionTiming(run.sessionFps, run.sessionDropFrame);

    failure = co_await failureOf([&]() -> QCoro::Task<void> {
        run.sessionStart = co_await proTools_.getSessionStartSamples(targetRate, targetFps);
    }());
    // Without a start the checks for content lying before it are skipped, and verifyEntryPlacement
    // can measure against timecode zero only.
    if (failure)
        run.sessionStart.reset();

    if (run.sessionStart && !run.manifest.entries.isEmpty()) {
        // Looks through all entries, because the first in the manifest need not be the earliest on
        // the timeline.
        Samples first = run.manifest.entries.first().startSample;
        for (const MultiAafManifestEntry& e : run.manifest.entries)
            first = std::min(first, e.startSample);
        if (first < *run.sessionStart) {
            run.stop(firstStartStopText(run.asTimecode(first), run.asTimecode(*run.sessionStart)));
            co_return true;
        }
    }

    for (const Track& track : run.project.tracks())
        run.finalNames.insert(track.proToolsName());
    failure = co_await failureOf([&]() -> QCoro::Task<void> {
        for (const ProToolsTrack& t : co_await proTools_.getProToolsTracks(false))
            run.liveNames.insert(QString::fromStdString(t.name));
    }());
    if (failure) {
        print(QStringLiteral("[MultiImport] could not read live session tracks (pool seeded with "
                             "merged names only): %1")
                  .arg(failureText(failure)));
        run.liveNames.clear();
    }
    // Built after both sets of names are filled. If the live tracks could not be read, the merged
    // names alone seed the pool.
    run.pool = std::make_unique<NamePool>(entryNamePoolSeed(run.project, run.liveNames.values()));
    run.sharedNames = sharedMergedTrackNames(run.manifest.entries);
    co_return false;
}

// Imports one entry. Expected obstacles go through failEntry and a plain return; anything thrown
// by Pro Tools is left to importAll, which records it as this entry's failure and goes on to the
// next. The order matters: the names are planned before the copy is made, and the landing tracks
// are prepared before the import that fills them.
QCoro::Task<void> MultiAafImport::importEntry(Run& run, int i) {
    const MultiAafManifestEntry& entry = run.manifest.entries[i];
    const QString name = entry.name;
    const int targetRate = run.manifest.sampleRate;
    const double targetFps = run.manifest.fps;
    auto failEntry = [&](const QString& text) {
        print(QStringLiteral("[MultiImport] entry %1 failed: %2").arg(i).arg(text));
        run.failures << text;
        run.state.failedEntries.insert(i);
    };

    const EntryImportPlan plan = buildEntryImportPlan(entry, *run.pool, run.sharedNames);
    // Stored before anything can fail, since checkAndRepair, consolidate and the later cleanup all
    // take the plan from here, and the cleanup needs the landing names of failed entries too.
    run.state.entryPlans.insert(i, plan);
    const OrderedMap<QString, Samples> expected =
        stagedTrackTargets(i, run.manifest, plan, run.project);
    std::optional<Samples> earliest;
    for (const auto& [track, position] : expected)
        earliest = earliest ? std::min(*earliest, position) : position;
    // checkSession compares the entries' own start samples; this looks at the target positions of
    // the tracks, which are known only once the plan exists. It comes before any change to the
    // session, so a refused entry leaves no marker, track or clip behind.
    if (earliest && run.sessionStart && *earliest < *run.sessionStart) {
        failEntry(quoted(name) +
                  QStringLiteral(" starts before the Pro Tools session start (%1 < %2). Move the "
                                 "session start earlier and try again.")
                      .arg(run.asTimecode(*earliest), run.asTimecode(*run.sessionStart)));
        co_return;
    }

    // Used for the log alone: a raw index that no track of the entry refers to belongs to a track
    // that was dropped, yet is renamed like the others.
    QSet<int> parsedIndices;
    for (auto it = entry.rawIndexByTrack.cbegin(); it != entry.rawIndexByTrack.cend(); ++it)
        parsedIndices.insert(it.value());
    for (const auto& [rawIndex, importName] : plan.trackRenames) {
        const int index = rawIndex.toInt();
        const QString raw = index >= 0 && index < entry.rawTrackNames.size()
                                ? entry.rawTrackNames[index]
                                : QStringLiteral("?");
        const QString kind = !parsedIndices.contains(index)
                                 ? QStringLiteral("dropped-track (unprepared)")
                             : run.finalNames.contains(importName)
                                 ? QStringLiteral("final track")
                                 : QStringLiteral("per-entry (consolidated via movements)");
        print(QStringLiteral("[MultiImport] entry %1 rename: rawIdx %2 '%3' -> '%4' (%5)")
                  .arg(i)
                  .arg(rawIndex, raw, importName, kind));
    }

    const std::optional<EntryTimecodeShift> shift =
        entryTimecodeShift(entry, targetRate, targetFps, run.sessionFps, run.sessionDropFrame);
    if (!shift) {
        failEntry(quoted(name) +
                  QStringLiteral(" has no readable start timecode (%1) \u2014 cannot "
                                 "place it on the timeline.")
                      .arg(quoted(entry.timecodeStart)));
        co_return;
    }
    // The second parse cannot come back empty, because entryTimecodeShift has just parsed the same
    // text.
    const QString sourceStart = Timecode::tryParse(entry.timecodeStart)->format();
    const QString arranged = shift->arranged.format();
    if (shift->sourceDropFrame || run.sessionDropFrame)
        print(QStringLiteral("[MultiImport] entry %1: drop-frame in play (source=%2, session=%3)")
                  .arg(i)
                  .arg(trueFalse(shift->sourceDropFrame), trueFalse(run.sessionDropFrame)));
    const bool entryRateDiffers = ratesDiffer(entry.fps, targetFps);
    if (entryRateDiffers)
        print(QStringLiteral("[MultiImport] entry %1: fps %2 differs from target %3 \u2014 TC "
                             "shift rounded to %4 frames (@%5 fps numbering)")
                  .arg(i)
                  .arg(number(entry.fps), number(targetFps))
                  .arg(shift->shiftFrames)
                  .arg(shift->nominalFps));
    if (shift->mapping()) {
        QString line = QStringLiteral("[MultiImport] entry %1: mapping start TC via PTSL: %2 -> %3")
                           .arg(i)
                           .arg(sourceStart, arranged);
        if (shift->sent != shift->arranged)
            line += QStringLiteral(" (label sent: %1, pull-down compensated)")
                        .arg(shift->sent.format());
        print(line);
    }

    // The copy with the planned names.
    QString importPath = entry.aafPath;
    if (!plan.trackRenames.empty()) {
        print(QStringLiteral("[MultiImport] entry %1: renaming %2 tracks in the AAF server")
                  .arg(i)
                  .arg(plan.trackRenames.size()));
        QMap<QString, QString> renames;
        for (const auto& [index, newName] : plan.trackRenames)
            renames.insert(index, newName);
        // The two zeros leave the timecode as it is: this copy is for the new names only, and the
        // start is moved by the import options. Without renames no copy is made and the entry's
        // AAF is imported directly.
        const RenameResult copy = co_await copyForImport_(entry.aafPath, renames, 0, 0);
        if (!copy.path) {
            failEntry(QStringLiteral("Could not prepare %1 for import \u2014 track rename failed "
                                     "in the AAF server: %2")
                          .arg(quoted(name), copy.error.value_or(QStringLiteral("unknown error"))));
            co_return;
        }
        run.report.addTempAafPath(*copy.path);
        importPath = *copy.path;
    }
    const SessionData options =
        entryImportOptions(run.options, entry, targetRate, shift->mapping(), shift->sent);

    // Final names count as present even if the session does not list them, so what is prepared
    // here is limited to the entry's own staging tracks.
    const std::vector<WantedTrack> landing =
        missingLandingTracks(entry, plan, run.project, [&run](const QString& target) {
            return run.liveNames.contains(target) || run.finalNames.contains(target);
        });
    QStringList landingNames;
    for (const WantedTrack& track : landing)
        landingNames << QString::fromStdString(track.name);
    if (!landing.empty()) {
        print(QStringLiteral("[MultiImport] entry %1: preparing %2 per-entry landing track(s): %3")
                  .arg(i)
                  .arg(landing.size())
                  .arg(landingNames.join(QStringLiteral(", "))));
        const std::vector<std::string> failed =
            co_await proTools_.prepareSessionTracksToMatch(landing);
        // Only tracks that were not reported as failed become live, so a later entry planning the
        // same name would ask for it again. A failed one does not stop the entry; the placement
        // check shows whether its clips arrived.
        for (const QString& landingName : landingNames)
            if (std::ranges::find(failed, landingName.toStdString()) == failed.end())
                run.liveNames.insert(landingName);
    }

    co_await proTools_.createImportMarker(entryMarkerName(name).toStdString(),
                                          arranged.toStdString());
    const QString response = QString::fromStdString(
        (co_await proTools_.importSessionData(importPath.toStdString(), options)).dump());
    print(QStringLiteral("[MultiImport] entry %1 importSessionData response: %2")
              .arg(i)
              .arg(response));

    Expectation expectation{
        .entryIndex = i,
        .entryName = name,
        .expected = expected,
        .sessionStart = run.sessionStart,
        .targetRate = targetRate,
        .targetFps = targetFps,
        .correction = entryRealCorrection(entry, run.sessionFps, run.sessionDropFrame, targetRate),
        .ratesDiffer = entryRateDiffers,
        .sessionDropFrame = run.sessionDropFrame,
        .sessionFps = run.sessionFps,
    };
    // Has to be finished before consolidate, which takes clips off the landing tracks. An entry in
    // the wrong place fails here, and its clips stay on those tracks.
    const PlacementCheck check =
        co_await checkAndRepair(run, i, *shift, options, expectation, response);
    if (check.error) {
        failEntry(*check.error);
        co_return;
    }
    co_await consolidate(run, i);
}

// Checks where the entry landed and tries up to two remedies: a second import when nothing landed,
// and a common shift when everything is off by the same amount. Each remedy is followed by a new
// measurement, and that measurement alone decides the result. The check returned has an error only
// if the entry is still not in place.
QCoro::Task<PlacementCheck> MultiAafImport::checkAndRepair(Run& run, int i,
                                                           const EntryTimecodeShift& shift,
                                                           const SessionData& options,
                                                           const Expectation& expectation,
                                                           const QString& response) {
    const MultiAafManifestEntry& entry = run.manifest.entries[i];
    const QString name = entry.name;
    PlacementCheck check = co_await verifyEntryPlacement(expectation);

    // An import with start-timecode mapping that landed nothing: once more through a copy
    // whose start timecode the AAF service shifted.
    if (check.error == noTracksMessage(name) && shift.mapping()) {
        if (shift.sourceFrame + shift.shiftFrames < 0) {
            check.error =
                quoted(name) + QStringLiteral(" is arranged at %1, before its own start "
                                              "timecode %2 allows \u2014 the fallback "
                                              "TC shift would wrap past midnight. "
                                              "Arrange it at or after its source start, "
                                              "or move the session start.")
                                   .arg(shift.arranged.format(),
                                        Timecode::tryParse(entry.timecodeStart)->format());
            co_return check;
        }
        print(QStringLiteral("[MultiImport] entry %1: mapped import landed nothing \u2014 falling "
                             "back to the AAF-server TC shift (%2 frames @%3 fps)")
                  .arg(i)
                  .arg(shift.shiftFrames)
                  .arg(shift.nominalFps));
        // The same renames as in the first copy, so that the clips land on the tracks the
        // expectation names.
        QMap<QString, QString> renames;
        for (const auto& [index, newName] : run.state.entryPlans.value(i).trackRenames)
            renames.insert(index, newName);
        const RenameResult copy =
            co_await copyForImport_(entry.aafPath, renames, static_cast<int>(shift.shiftFrames),
                                    static_cast<int>(shift.nominalFps));
        if (!copy.path) {
            print(QStringLiteral("[MultiImport] entry %1 fallback: AAF-server TC shift failed "
                                 "too: %2")
                      .arg(i)
                      .arg(copy.error.value_or(QStringLiteral("unknown error"))));
        } else {
            run.report.addTempAafPath(*copy.path);
            SessionData absolute = options;
            // This copy already carries its shifted start, so Pro Tools must take its timecode as
            // it stands; mapping it as well would place it by a second rule.
            absolute.timecodeMapping = TimecodeMappingOption::maintainAbsolute;
            const QString fallback = QString::fromStdString(
                (co_await proTools_.importSessionData(copy.path->toStdString(), absolute)).dump());
            print(QStringLiteral("[MultiImport] entry %1 fallback importSessionData response: %2")
                      .arg(i)
                      .arg(fallback));
            check = co_await verifyEntryPlacement(expectation);
        }
    }

    // A residual exists only if clips were measured and agree. If the second import has just
    // landed in the wrong place, its result is handled here too.
    if (check.error && check.healResidual && check.error != noTracksMessage(name)) {
        const Samples r = *check.healResidual;
        print(QStringLiteral("[MultiImport] entry %1: consistent residual %2 samples across "
                             "probes \u2014 attempting self-heal")
                  .arg(i)
                  .arg(r));
        // All expected tracks are shifted, not only the few that were probed, or the entry's
        // tracks would drift apart.
        QStringList tracks;
        for (const auto& [track, position] : expectation.expected)
            tracks << track;
        // The residual is measured minus expected, so the shift goes the other way: clips found
        // 1920 samples late are moved by -1920. If the shift is not carried out, the earlier
        // mismatch remains the result.
        if (co_await healEntryPlacement(i, tracks, r)) {
            const PlacementCheck again = co_await verifyEntryPlacement(expectation);
            if (!again.error) {
                print(QStringLiteral("[MultiImport] entry %1: self-heal VERIFIED \u2014 placement "
                                     "corrected by %2 samples")
                          .arg(i)
                          .arg(-r));
                co_return again;
            }
            print(QStringLiteral("[MultiImport] entry %1: self-heal did not verify").arg(i));
            check = again;
        }
    }
    if (check.error)
        print(QStringLiteral("[MultiImport] entry %1 verification failed; response: %2")
                  .arg(i)
                  .arg(response));
    co_return check;
}

// Measures up to three of the expected tracks and compares each with its target, once counted from
// timecode zero and once from the session start. The first track that fits either way settles the
// entry and teaches the origin. If none fits, the mismatch is returned with the offset they share,
// if any; if no track could be measured at all, the result is the "no tracks" message.
QCoro::Task<PlacementCheck> MultiAafImport::verifyEntryPlacement(Expectation x) {
    const int i = x.entryIndex;
    if (x.expected.empty()) {
        print(QStringLiteral("[MultiImport] entry %1: no clips expected \u2014 skipping placement "
                             "verification")
                  .arg(i));
        co_return PlacementCheck{};
    }
    const Samples tolerance =
        placementTolerance(x.targetRate, x.targetFps, x.sessionFps, x.ratesDiffer);
    std::vector<std::pair<QString, Samples>> probes(x.expected.begin(), x.expected.end());
    // The earliest tracks come first, and those at the same position keep their order, so the
    // choice of probes does not vary between checks of one entry.
    std::ranges::stable_sort(probes, {}, &std::pair<QString, Samples>::second);
    if (probes.size() > 3)
        probes.resize(3);
    const auto asTimecode = [&](Samples s) {
        return samplesToTimecode(s, x.targetRate, x.targetFps).format();
    };

    QList<Samples> midnight;
    QList<Samples> session;
    std::optional<QString> firstMismatch;
    for (const auto& [track, position] : probes) {
        std::optional<Samples> measured;
        // Three attempts, because a failed call or a selection without clips may be temporary.
        // Errors are logged, and a track that stays unmeasured is left out of the comparison
        // instead of counting as misplaced.
        for (int attempt = 1; attempt <= 3 && !measured; ++attempt) {
            const Failure failure = co_await failureOf([&]() -> QCoro::Task<void> {
                const TrackSpan span = co_await measureTrack(track);
                // An empty selection selected no clip: the track holds none to measure.
                if (span.in && (!span.out || *span.out > *span.in))
                    measured = span.in;
            }());
            if (failure)
                print(
                    QStringLiteral("[MultiImport] entry %1 verify: probe %2 attempt %3 failed: %4")
                        .arg(i)
                        .arg(quoted(track), QString::number(attempt), failureText(failure)));
            if (!measured)
                co_await pause(400ms);
        }
        if (!measured)
            continue;
        const Samples m = *measured;
        // Example with a correction of 0 and a session start of 172,800,000 samples: a clip is
        // expected at 172,848,000. If Pro Tools reports 48,000, rm is -172,800,000, far off, but
        // rs is 48,000 - (172,848,000 - 172,800,000) = 0, so the position was counted from the
        // session start.
        const Samples expectedReal = position + x.correction;
        const Samples rm = m - expectedReal;
        std::optional<Samples> rs;
        if (x.sessionStart)
            rs = m - (expectedReal - labelToRealSamples(*x.sessionStart, x.sessionDropFrame,
                                                        x.targetRate, x.sessionFps));
        // Timecode zero is tried first, so with a session starting at zero, where both residuals
        // are equal, the origin is recorded as midnight.
        if (std::abs(rm) <= tolerance) {
            print(QStringLiteral("[MultiImport] entry %1 verify OK on %2 (origin=timecode-zero, "
                                 "residual %3 samples)")
                      .arg(i)
                      .arg(quoted(track), QString::number(rm)));
            learnOrigin(PlacementOrigin::midnight);
            co_return PlacementCheck{};
        }
        if (rs && std::abs(*rs) <= tolerance) {
            print(QStringLiteral("[MultiImport] entry %1 verify OK on %2 (origin=session-start, "
                                 "residual %3 samples)")
                      .arg(i)
                      .arg(quoted(track), QString::number(*rs)));
            learnOrigin(PlacementOrigin::session);
            co_return PlacementCheck{};
        }
        midnight << rm;
        if (rs)
            session << *rs;
        QString line = QStringLiteral("[MultiImport] entry %1 verify MISMATCH on %2: expected %3 "
                                      "real samples (%4), measured %5 (residual vs-midnight %6")
                           .arg(i)
                           .arg(quoted(track), QString::number(expectedReal), asTimecode(position),
                                QString::number(m), QString::number(rm));
        if (rs)
            line += QStringLiteral(", vs-session-start %1").arg(*rs);
        print(line + QLatin1Char(')'));
        if (!firstMismatch)
            firstMismatch =
                quoted(x.entryName) +
                QStringLiteral(" imported at the wrong position on %1: expected %2, measured ~%3 "
                               "(off by %4s). Check the Pro Tools session start, frame rate and "
                               "drop-frame setting, then try again.")
                    .arg(quoted(track), asTimecode(position), asTimecode(m),
                         QString::number(static_cast<double>(rm) / x.targetRate, 'f', 2));
    }
    // No mismatch at this point means that no probe gave a measurement, as a match would have
    // returned already.
    if (!firstMismatch)
        co_return PlacementCheck{noTracksMessage(x.entryName), std::nullopt};
    co_return PlacementCheck{firstMismatch,
                             consistentResidual(origin_, midnight, session, x.sessionStart,
                                                tolerance, x.targetRate, x.expected.size())};
}

// Shifts the entry's tracks by -r and returns whether every shift went through. All tracks are
// measured before the first one is moved, so a track that cannot be measured or has no room stops
// the whole attempt while the session is still unchanged.
QCoro::Task<bool> MultiAafImport::healEntryPlacement(int i, QStringList tracks, Samples r) {
    struct Measured {
        Samples inTime = 0;
        Samples outTime = 0;
        QString track;
    };
    std::vector<Measured> kept;
    for (const QString& track : tracks) {
        TrackSpan span;
        if (const Failure failure = co_await failureOf(
                [&]() -> QCoro::Task<void> { span = co_await measureTrack(track); }())) {
            print(QStringLiteral("[MultiImport] entry %1 heal: could not measure %2: %3")
                      .arg(i)
                      .arg(quoted(track), failureText(failure)));
            co_return false;
        }
        const auto in = span.in;
        const auto out = span.out;
        // A track without clips has nothing to shift and does not stop the others.
        if (!in || !out || *in >= *out)
            continue;
        // A clip at sample 1000 with a residual of 1920 would end up at -920, before the start of
        // the timeline. Leaving out that one track would break its sync with the others, so
        // nothing is shifted.
        if (*in - r < 0) {
            print(QStringLiteral("[MultiImport] entry %1 heal: %2 would shift before timeline zero "
                                 "\u2014 aborting heal")
                      .arg(i)
                      .arg(quoted(track)));
            co_return false;
        }
        kept.push_back({*in, *out, track});
    }
    if (kept.empty())
        co_return false;
    for (const Measured& m : kept) {
        print(QStringLiteral("[MultiImport] entry %1 heal: shifting %2 %3..%4 by %5 samples")
                  .arg(i)
                  .arg(quoted(m.track), QString::number(m.inTime), QString::number(m.outTime),
                       QString::number(-r)));
        if (const Failure failure = co_await failureOf(
                proTools_.shiftClipsOnTrack(m.track.toStdString(), m.inTime, m.outTime, -r))) {
            print(QStringLiteral("[MultiImport] entry %1 heal: shift failed on %2: %3")
                      .arg(i)
                      .arg(quoted(m.track), failureText(failure)));
            co_return false;
        }
    }
    co_return true;
}

// Reads a track's extent through the edit selection, so it replaces whatever was selected before.
// The short wait gives the selection time to take effect before it is read. Either point can be
// missing, and callers have to check both.
QCoro::Task<MultiAafImport::TrackSpan> MultiAafImport::measureTrack(QString track) {
    co_await proTools_.selectAllClipsOnTrack(track.toStdString());
    co_await pause(50ms);
    const OrderedJson selection = co_await proTools_.getTimelineSelection();
    co_return TrackSpan{selectionPoint(selection, "in_time"),
                        selectionPoint(selection, "out_time")};
}

QCoro::Task<QMap<QString, QList<ClipRange>>> MultiAafImport::readSessionClipRanges() {
    auto client = co_await proTools_.startConnection();
    co_return clipRangesOf(SessionParser::parse(co_await client->getSessionAsText()));
}

// Moves the clips of a correctly placed entry from its landing tracks to the merged tracks.
// Nothing here fails the entry: a session text that cannot be read or a move that fails is logged,
// and the clips stay where they landed for the movements step.
QCoro::Task<void> MultiAafImport::consolidate(Run& run, int i) {
    const QList<TrackConsolidation> triples =
        consolidationTriples(i, run.manifest, run.state.entryPlans.value(i));
    if (triples.isEmpty())
        co_return;
    QMap<QString, QList<ClipRange>> ranges;
    if (const Failure failure = co_await failureOf(
            [&]() -> QCoro::Task<void> { ranges = co_await readSessionClipRanges(); }())) {
        print(QStringLiteral("[MultiImport] entry %1: session parse for consolidation failed "
                             "\u2014 leaving tracks to the movements step: %2")
                  .arg(i)
                  .arg(failureText(failure)));
        co_return;
    }
    for (const TrackConsolidation& t : triples) {
        // A track missing from the session text and a track without clips both give an empty list
        // and are passed over.
        const QList<ClipRange> onTrack = ranges.value(t.landingTrackName);
        if (onTrack.isEmpty()) {
            print(QStringLiteral("[MultiImport] entry %1 consolidate: %2 holds no clips \u2014 "
                                 "nothing to move")
                      .arg(i)
                      .arg(quoted(t.landingTrackName)));
            continue;
        }
        const QList<ClipRange> runs = contiguousRuns(onTrack);
        print(QStringLiteral("[MultiImport] entry %1 consolidate: %2 \u2192 %3 (%4 range(s), %5 "
                             "parsed clips)")
                  .arg(i)
                  .arg(quoted(t.landingTrackName), quoted(t.mergedTrackName),
                       QString::number(runs.size()), QString::number(onTrack.size())));
        if (const Failure failure = co_await failureOf(
                proTools_.moveClipRangesToTrack(t.landingTrackName.toStdString(),
                                                t.mergedTrackName.toStdString(), spansOf(runs)))) {
            print(QStringLiteral("[MultiImport] entry %1 consolidate FAILED for %2 \u2192 %3 "
                                 "\u2014 leaving to the movements step: %4")
                      .arg(i)
                      .arg(quoted(t.landingTrackName), quoted(t.mergedTrackName),
                           failureText(failure)));
            continue;
        }
        // Recorded only after the move went through, so the state lists just those tracks whose
        // clips really are on the merged track.
        run.state.consolidations[i].insert(t.sourceTrackName, t.mergedTrackName);
    }
}

// Removes the tracks made for single entries once they are empty. A track that still holds clips
// is first emptied onto its merged track, and it is kept whenever that is impossible, fails or
// leaves something behind. Errors are logged and never reach the caller.
QCoro::Task<void> MultiAafImport::cleanupStagingTracks(Project project, MultiAafManifest manifest,
                                                       QMap<int, EntryImportPlan> plans,
                                                       QSet<int> failedEntries) {
    QSet<QString> finalNames;
    for (const Track& track : project.tracks())
        finalNames.insert(track.proToolsName());
    QStringList staging;
    QMap<QString, QString> destination;
    // The entry whose clips must stay where they landed, by staging track.
    QMap<QString, int> keptFor;
    for (auto it = plans.cbegin(); it != plans.cend(); ++it) {
        const bool inManifest = it.key() >= 0 && it.key() < manifest.entries.size();
        for (const auto& [source, landing] : it.value().landingByTrack) {
            if (finalNames.contains(landing))
                continue;
            // Entries may share a landing track. It is listed once, and a single failed entry
            // among them is enough to keep its clips in place.
            if (!staging.contains(landing))
                staging << landing;
            if (failedEntries.contains(it.key()))
                keptFor.insert(landing, it.key());
            if (!inManifest)
                continue;
            for (const MultiAafTrackPlacement& p : manifest.entries[it.key()].placements)
                if (p.sourceTrackName == source) {
                    // The first placement of this source track decides. A plan whose entry is not
                    // in the manifest gives no destination, so its track is deleted only if it is
                    // empty.
                    destination.insert(landing, p.mergedTrackName);
                    break;
                }
        }
    }
    if (staging.isEmpty())
        co_return;

    std::exception_ptr failure;
    try {
        QMap<QString, QList<ClipRange>> ranges = co_await readSessionClipRanges();
        for (const QString& name : staging) {
            // Not in the session text, so there is no such track to delete.
            if (!ranges.contains(name))
                continue;
            const qsizetype count = ranges.value(name).size();
            if (count > 0) {
                // Clips of a failed entry may lie at the wrong position, so they must not reach a
                // merged track. An empty staging track of a failed entry does not get here and is
                // deleted like any other.
                if (const auto kept = keptFor.constFind(name); kept != keptFor.cend()) {
                    const int entry = *kept;
                    const QString entryName = entry >= 0 && entry < manifest.entries.size()
                                                  ? manifest.entries[entry].name
                                                  : QString::number(entry);
                    print(QStringLiteral("[MultiImport] staging track %1 keeps %2 clip(s) of the "
                                         "failed entry %3 \u2014 NOT moving, NOT deleting")
                              .arg(quoted(name), QString::number(count), quoted(entryName)));
                    continue;
                }
                const auto target = destination.constFind(name);
                if (target == destination.cend()) {
                    print(QStringLiteral("[MultiImport] staging track %1 still has %2 clips and "
                                         "has no merged destination \u2014 NOT deleting")
                              .arg(quoted(name), QString::number(count)));
                    continue;
                }
                if (*target == name) {
                    // Its merged track was removed in Mirel; the audio stays for the user.
                    print(QStringLiteral("[MultiImport] staging track %1 was deleted in Mirel but "
                                         "still holds %2 clip(s) \u2014 NOT deleting")
                              .arg(quoted(name), QString::number(count)));
                    continue;
                }
                print(QStringLiteral("[MultiImport] staging track %1 has %2 leftover clip(s) "
                                     "\u2014 moving to merged track %3")
                          .arg(quoted(name), QString::number(count), quoted(*target)));
                if (const Failure moveFailure = co_await failureOf(proTools_.moveClipRangesToTrack(
                        name.toStdString(), target->toStdString(),
                        spansOf(contiguousRuns(ranges.value(name)))))) {
                    print(QStringLiteral("[MultiImport] failed to move leftover clips from %1 to "
                                         "%2 \u2014 NOT deleting: %3")
                              .arg(quoted(name), quoted(*target), failureText(moveFailure)));
                    continue;
                }
                // Read again because the move returning without an error does not prove the track
                // is empty, and deleting it would take remaining clips along. The fresh ranges
                // also serve the tracks that follow.
                ranges = co_await readSessionClipRanges();
                const qsizetype left = ranges.value(name).size();
                if (left > 0) {
                    print(QStringLiteral("[MultiImport] staging track %1 still has %2 clip(s) "
                                         "after move \u2014 NOT deleting")
                              .arg(quoted(name), QString::number(left)));
                    continue;
                }
            }
            std::vector<std::string> single;
            single.push_back(name.toStdString());
            // Deleted one at a time, so that the log names each track that could not be removed.
            const std::vector<std::string> notDeleted =
                co_await proTools_.deleteTracksByName(std::move(single));
            print(notDeleted.empty()
                      ? QStringLiteral("[MultiImport] deleted staging track %1").arg(quoted(name))
                      : QStringLiteral("[MultiImport] failed to delete staging track %1")
                            .arg(quoted(name)));
        }
    } catch (...) {
        // A failed move is dealt with inside the loop. What arrives here comes from reading the
        // session or deleting a track, and it ends the cleanup for the remaining tracks as well.
        failure = std::current_exception();
    }
    if (failure)
        print(QStringLiteral("[MultiImport] staging cleanup skipped (snapshot failed): %1")
                  .arg(failureText(failure)));
}

// Connects one import object to both hooks of the run. Each hook holds a share of it, but the
// started coroutines use the object without a share of their own, so the settings, or another
// owner, must live until those tasks have finished.
void useMultiAafImport(ImportRun::Settings& settings, std::shared_ptr<MultiAafImport> import) {
    settings.importMultiAaf = [import](ImportRunReport& report, Project project,
                                       MultiAafManifest manifest, SessionData options,
                                       MultiAafImportState& state) {
        return import->importAll(report, std::move(project), std::move(manifest),
                                 std::move(options), state);
    };
    settings.cleanupStagingTracks = [import](Project project, MultiAafManifest manifest,
                                             QMap<int, EntryImportPlan> plans,
                                             QSet<int> failedEntries) {
        return import->cleanupStagingTracks(std::move(project), std::move(manifest),
                                            std::move(plans), std::move(failedEntries));
    };
}

} // namespace mirelo
