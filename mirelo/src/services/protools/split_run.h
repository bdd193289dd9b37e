// The state of one split run and its current pass, shared by the run's parts (split_engine.cpp)
// and its finishing steps (split_finishing.cpp). Nothing of it outlives the run.
#pragma once

#include "services/protools/multi_aaf_import.h"
#include "services/protools/split_engine.h"

#include <QMap>
#include <QSet>

#include <exception>
#include <stdexcept>

namespace mirelo {

// A failure the run raises itself; its text form is "Exception: " and the message.
class SplitFailure : public std::runtime_error {
public:
    explicit SplitFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The text form of a failure: the run's own with "Exception: " before it, others as they come.
QString splitFailureText(std::exception_ptr failure);

// What the import of a manifest's entries into one pass leaves for the later steps.
struct ManifestImportResult {
    QSet<int> failedEntries; // skipped or failed
    // Of every entry that got as far as its plan, also of those that failed afterwards.
    QMap<int, EntryImportPlan> plans;
    // Landing tracks created here that no project track is named after, in creation order.
    QStringList stagingNames;
};

struct SplitRun {
    SplitRun(SplitInputs inputs, SplitEnginePartners with)
        : in(std::move(inputs)), partners(std::move(with)) {}

    SplitInputs in;
    SplitEnginePartners partners;

    QStringList errors;
    QStringList tempAafs;
    QMap<QString, Category> categoryOf; // Pro Tools name of each non-video track
    QMap<QString, QString> chosenNames; // output filename -> the session name created
    QMap<QString, QString> forkPaths;   // output filename -> the .ptx its tail opens
    QSet<QString> failedForks;
    QStringList masterPreImport;
    QStringList masterStaging;
    bool manifestImport = false;
    QList<SplitPass> passes;

    // The current pass.
    int passIndex = 0;
    int step = 0;
    QString label;
    QList<Track> inScope;
    CategorySet stereoScope;
    QStringList preImport;
    QStringList staging;
    // Of the pass's manifest import: the plans and failed entries its movements come from.
    ManifestImportResult manifestImported;

    const SplitPass& pass() const { return passes[passIndex]; }
    SplitProTools& pt() { return partners.proTools; }

    void progress(const QString& text);
    void log(const QString& text) const;
    void beginStep(int index);
    void doneStep(int index, std::optional<QString> detail = std::nullopt);
    void failStep(int index, const QString& error);
    void emitStep(int index, SplitStepStatus status, std::optional<QString> detail);
    QCoro::Task<void> pause(std::chrono::milliseconds wait) const;
    QCoro::Task<void> waitForMedia(std::optional<QString> folder);
    void repairWavs(const QString& folder) const;
    // Saves and closes the open session; a failure is only logged.
    QCoro::Task<void> closeOpenSession();

    QCoro::Task<QStringList> run();
    QCoro::Task<void> runPass();
    QCoro::Task<void> openPassSession();
    QCoro::Task<void> importTemplateTracks();
    QCoro::Task<void> prepareAndImport();
    // The entries of the manifest, one after the other, into the pass's session
    // (split_manifest_import.cpp).
    QCoro::Task<ManifestImportResult> _importManifestEntries();
    // The staging tracks the finishing steps may delete: not those of a failed entry, whose
    // clips were never moved off them.
    QStringList deletableStaging(const ManifestImportResult& imported) const;
    // One entry past its checks; the text of its skip when it was skipped, raises when it fails.
    QCoro::Task<std::optional<QString>> importManifestEntry(int index, const EntryImportPlan& plan,
                                                            const EntryTimecodeShift& shift,
                                                            QSet<QString>& present,
                                                            ManifestImportResult& result);
    QCoro::Task<void> applyMovements();
    QCoro::Task<void> spotByOffset(std::int64_t offset);
    QCoro::Task<void> forkFromMaster();
    QCoro::Task<void> finishRun();

    // The finishing steps of full and tail passes (split_finishing.cpp).
    QCoro::Task<void> removeOutOfScopeTracks();
    QCoro::Task<void> matchTemplateTracks();
    QCoro::Task<void> colorAndNameTracks();
};

} // namespace mirelo
