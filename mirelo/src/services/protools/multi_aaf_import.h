// The import step of several arranged AAFs: each AAF of the manifest is imported on its own
// into the open session at its arranged position, its placement is checked by probing a few
// landing tracks (a consistent offset is shifted away, an import that landed nothing is
// retried through a copy with a shifted start timecode), and its staging tracks are moved onto
// their merged tracks. After the movement step the staging tracks left are emptied and
// deleted. A failed entry does not stop the others; its clips stay where they landed.
#pragma once

#include "core/model/project.h"
#include "core/model/session_data.h"
#include "core/operations/multi_aaf/consolidation.h"
#include "core/operations/multi_aaf/import_plan.h"
#include "core/operations/multi_aaf/multi_aaf_manifest.h"
#include "core/support/print.h"
#include "core/time/sample_conversion_operations.h"
#include "services/protools/import_run.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mirelo {

// What a placement check found: no error means the entry is placed; a residual to heal comes
// only with an error, when the measured offsets agree.
struct PlacementCheck {
    std::optional<QString> error;
    std::optional<Samples> healResidual;
    friend bool operator==(const PlacementCheck&, const PlacementCheck&) = default;
};

// Where the positions Pro Tools reports count from, as the first passing check learnt it.
enum class PlacementOrigin { midnight, session };
// "midnight" / "session", as the import dialog keeps it.
QString placementOriginText(PlacementOrigin origin);

// How one entry's start timecode maps onto the session.
struct EntryTimecodeShift {
    double sourceFps = 0;        // F: the AAF's own rate
    std::int64_t nominalFps = 0; // N: F rounded, the frame numbering of the source
    bool sourceDropFrame = false;
    Timecode arranged;            // L: the arranged start as a label at the target rate
    double realSeconds = 0;       // T: the real time of L in the session
    std::int64_t targetFrame = 0; // P
    std::int64_t sourceFrame = 0; // O
    std::int64_t shiftFrames = 0; // P - O
    Timecode sent;                // Ls: the label sent to Pro Tools for T
    bool mapping() const { return shiftFrames != 0; }
    friend bool operator==(const EntryTimecodeShift&, const EntryTimecodeShift&) = default;
};

// None when the entry's start timecode does not read.
std::optional<EntryTimecodeShift> entryTimecodeShift(const MultiAafManifestEntry& entry,
                                                     int targetRate, double targetFps,
                                                     double sessionFps, bool sessionDropFrame);

// The user's import options for one entry: media forced to the session's rate when the AAF's
// rate differs, start-timecode mapping onto `sent` when `mapping`, the session start never
// moved.
SessionData entryImportOptions(const SessionData& options, const MultiAafManifestEntry& entry,
                               int targetRate, bool mapping, const Timecode& sent);

// The pieces of an entry's import that the import run and the split run share.
// The import marker's name: the entry's AAF name without its ".aaf".
QString entryMarkerName(const QString& entryName);
// The name pool's seed: the merged project's Pro Tools names, then the session's live names, so
// that an entry's tracks land on merged tracks or on names nobody holds.
QStringList entryNamePoolSeed(const Project& project, const QStringList& liveNames);
// The landing tracks of an entry's plan that `present` does not know yet, in plan order, each
// with the channel count of the widest clip of its source track (1 when it has none).
std::vector<WantedTrack> missingLandingTracks(const MultiAafManifestEntry& entry,
                                              const EntryImportPlan& plan, const Project& project,
                                              const std::function<bool(const QString&)>& present);

// The placement tolerance in samples: a frame at the slower of the two rates (two when the
// entry's own rate differs from the target's), plus two samples of rounding.
Samples placementTolerance(int targetRate, double targetFps, double sessionFps, bool ratesDiffer);

// The residual to heal from the mismatches of one check, none when they do not agree or the
// origin of the measured positions cannot be told.
std::optional<Samples> consistentResidual(std::optional<PlacementOrigin> origin,
                                          const QList<Samples>& midnightResiduals,
                                          const QList<Samples>& sessionResiduals,
                                          std::optional<Samples> sessionStart, Samples tolerance,
                                          int targetRate, qsizetype expectedPositions);

// The user-facing texts of the import step.
QString khzText(int sampleRate); // "48.0 kHz"
// The first run of digits in Pro Tools' rate text ("SR_48000"), none without one.
std::optional<int> ptSampleRate(const std::optional<QString>& text);
QString sampleRateStopText(int sessionRate, int targetRate);
QString firstStartStopText(const QString& first, const QString& sessionStart);
QString noTracksMessage(const QString& entryName);

class MultiAafImport {
public:
    // The AAF service's copy of an AAF with renamed tracks and, when the shift is not 0, a
    // shifted start timecode.
    using CopyForImport = std::function<QCoro::Task<RenameResult>(
        QString aafPath, QMap<QString, QString> renames, int tcShiftFrames, int tcShiftFps)>;
    struct Settings {
        PrintFn print = printToStdout;
        // The fixed waits; empty: a timer.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> pause;
        int healthRounds = 5;
    };

    MultiAafImport(PstlService& proTools, CopyForImport copyForImport, Settings settings);

    // The import step: answers true when the run must stop (the later steps are marked).
    QCoro::Task<bool> importAll(ImportRunReport& report, Project project, MultiAafManifest manifest,
                                SessionData options, MultiAafImportState& state);
    // Moves what is left on the staging tracks onto their merged tracks and deletes the
    // emptied ones. The clips of a failed entry stay on their staging track, which is kept.
    QCoro::Task<void> cleanupStagingTracks(Project project, MultiAafManifest manifest,
                                           QMap<int, EntryImportPlan> plans,
                                           QSet<int> failedEntries);

    // The placement check of one entry. `expected`: landing track -> earliest label position.
    struct Expectation {
        int entryIndex = 0;
        QString entryName;
        OrderedMap<QString, Samples> expected;
        std::optional<Samples> sessionStart;
        int targetRate = 48000;
        double targetFps = 25;
        Samples correction = 0;
        bool ratesDiffer = false;
        bool sessionDropFrame = false;
        double sessionFps = 25;
    };
    QCoro::Task<PlacementCheck> verifyEntryPlacement(Expectation expectation);
    // Shifts every measurable landing track by minus the residual; nothing moves when a track
    // cannot be measured or would start before 0.
    QCoro::Task<bool> healEntryPlacement(int entryIndex, QStringList tracks, Samples residual);
    // Track name -> its clip ranges, from the session text.
    QCoro::Task<QMap<QString, QList<ClipRange>>> readSessionClipRanges();

    std::optional<PlacementOrigin> placementOrigin() const { return origin_; }

private:
    struct Run;
    // A track's clips selected: where the selection starts and ends.
    struct TrackSpan {
        std::optional<Samples> in;
        std::optional<Samples> out;
    };
    QCoro::Task<TrackSpan> measureTrack(QString track);
    void print(const QString& line) const;
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;
    void learnOrigin(PlacementOrigin origin);

    QCoro::Task<bool> checkSession(Run& run);
    QCoro::Task<void> importEntry(Run& run, int index);
    QCoro::Task<PlacementCheck> checkAndRepair(Run& run, int index, const EntryTimecodeShift& shift,
                                               const SessionData& options,
                                               const Expectation& expectation,
                                               const QString& response);
    QCoro::Task<void> consolidate(Run& run, int index);

    PstlService& proTools_;
    CopyForImport copyForImport_;
    Settings settings_;
    std::optional<PlacementOrigin> origin_;
    ImportRunReport* report_ = nullptr; // during importAll
};

// Fills the import run's seams for several AAFs with one shared MultiAafImport.
void useMultiAafImport(ImportRun::Settings& settings, std::shared_ptr<MultiAafImport> import);

} // namespace mirelo
