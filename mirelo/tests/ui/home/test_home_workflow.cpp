// The single-AAF workflow with the real partners: the real weaver (behind a pass-through that
// can hold an answer back or replace it), the real AmbroLight with its model and the real
// name-recognition plug-in, the waveforms read by the in-process extractor. Fixtures whose
// media can be reached go all the way to "done" with a classified project; the failures each
// leave their texts; an older workflow never writes over a newer one; and a file dropped on
// the home page starts the workflow. Then the several-AAF workflow (pages filled in any order,
// an unreadable AAF skipped, "Previous" back to the arrangement) and the session open in the
// Pro Tools stand-in (its description, an MXF source converted, a newer workflow winning).
#include "../settings/settings_ui_support.h"
#include "common/build_paths.hpp"
#include "core/operations/clip_origin_matcher.h"
#include "core/operations/multi_aaf/aaf_metadata.h"
#include "core/operations/sort_project.h"
#include "core/state/multi_aaf_arrange_notifier.h"
#include "core/support/detached_task.h"
#include "fake_http_service.h"
#include "real_sessions.h"
#include "screenshots.h"
#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"
#include "services/classify/clip_classification.h"
#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "services/host/waveform_service.h"
#include "services/protools/pstl_service.h"
#include "services/weaver/aaf_server_service.h"
#include "standin.h"
#include "support.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/home/home_page.h"
#include "ui/home/home_workflow.h"
#include "ui/home/pro_tools_session_description.h"
#include "ui/multi_aaf/multi_aaf_arrange_screen.h"
#include "ui/timeline/key_mapping.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#if defined(WEAVER_EXE)
namespace mirelo {
namespace {

using testing_support::FakeService;
using testing_support::Reply;
using testing_support::Request;

// Stands in front of the real weaver: passes every request on, unless the test replaces the
// answer of a route or holds it back until it says so.
class WeaverPassThrough {
public:
    // Gives the answer in place of the service's; none passes the request on.
    using Replace = std::function<std::optional<Reply>(const Request&)>;
    // Whether to hold the request's answer back until release().
    using Hold = std::function<bool(const Request&)>;

    explicit WeaverPassThrough(quint16 weaverPort)
        : weaverPort_(weaverPort),
          fake_(FakeService::AsyncHandler(
              [this](const Request& request, FakeService::Respond respond) {
                  handle(request, std::move(respond));
              })) {}

    quint16 port() const { return fake_.port(); }
    void replace(Replace replace) { replace_ = std::move(replace); }
    void hold(Hold hold) { hold_ = std::move(hold); }
    int heldCount() const { return int(held_.size()); }
    int answered() const { return answered_; }
    // Passes the held requests on.
    void release() {
        hold_ = {};
        auto held = std::move(held_);
        held_.clear();
        for (auto& [request, respond] : held)
            forward(request, std::move(respond));
    }

private:
    void handle(const Request& request, FakeService::Respond respond) {
        if (replace_) {
            if (auto reply = replace_(request)) {
                ++answered_;
                respond(*reply);
                return;
            }
        }
        if (hold_ && hold_(request)) {
            held_.append({request, std::move(respond)});
            return;
        }
        forward(request, std::move(respond));
    }

    void forward(const Request& request, FakeService::Respond respond) {
        QNetworkRequest out(QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                                     .arg(weaverPort_)
                                     .arg(QString::fromUtf8(request.path))));
        out.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        out.setTransferTimeout(0);
        QNetworkReply* reply =
            request.method == "GET" ? network_.get(out) : network_.post(out, request.body);
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [this, reply, respond = std::move(respond)] {
                             const int status =
                                 reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                             ++answered_;
                             respond(Reply{status == 0 ? 502 : status, reply->readAll()});
                             reply->deleteLater();
                         });
    }

    quint16 weaverPort_;
    QNetworkAccessManager network_;
    FakeService fake_;
    Replace replace_;
    Hold hold_;
    QList<std::pair<Request, FakeService::Respond>> held_;
    int answered_ = 0;
};

bool namesAaf(const Request& request, const QString& aaf) {
    return QString::fromUtf8(request.body).contains(aaf);
}

// What the injected steps were called with.
struct HookCalls {
    struct Recent {
        QString filename;
        QString filepath;
        int trackCount = 0;
    };
    QList<Recent> recent;
    QStringList usage;
    int selectionCleared = 0;
    int playerStopped = 0;

    HomeWorkflowHooks hooks() {
        HomeWorkflowHooks h;
        h.addRecentAaf = [this](const QString& name, const QString& path, const QDateTime&,
                                int tracks) {
            recent.append({name, path, tracks});
        };
        h.recordUsage = [this](const QString& event) { usage.append(event); };
        h.clearTimelineSelection = [this] { ++selectionCleared; };
        h.stopPlayer = [this] { ++playerStopped; };
        return h;
    }
};

qsizetype clipCount(const Project& project) {
    qsizetype count = 0;
    for (const Track& track : project.tracks())
        count += track.clips().size();
    return count;
}

QList<TrackId> trackIds(const Project& project) {
    QList<TrackId> ids;
    for (const Track& track : project.tracks())
        ids.append(track.id());
    return ids;
}

// Starts a workflow without awaiting it; the flag turns true when it has ended.
template <class Start> std::shared_ptr<bool> inBackground(Start start) {
    auto ended = std::make_shared<bool>(false);
    fireAndForget([start, ended]() -> QCoro::Task<> {
        co_await start();
        *ended = true;
    });
    return ended;
}

class HomeWorkflowTest : public testing_support::RealSessions {
protected:
    void SetUp() override {
        setEnv("XDG_CACHE_HOME", QFile::encodeName(caches.path()));
        RealSessions::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        passThrough = std::make_unique<WeaverPassThrough>(service->config().port);
        applyDarkTheme(*qApp);
    }

    // The application's context on the pass-through, with its own settings folder and
    // waveform channel; `classifier` replaces the classifier's settings.
    std::unique_ptr<AppContext> context(std::optional<ClipClassifierConfig> classifier = {},
                                        std::unique_ptr<PstlService> proTools = nullptr) {
        AppPartners partners;
        if (proTools)
            partners.proTools = std::move(proTools);
        partners.aafService = std::make_unique<AafServerService>(
            testing_support::realWeaverConfig(passThrough->port(), lines));
        partners.waveforms = std::make_unique<WaveformService>(channels);
        partners.audioOutput = [](audiohost::NativeAudioPlayer& player) {
            player.setOutput(std::make_unique<audiohost::SilentOutput>(player.mixer()));
        };
        if (classifier)
            partners.classifier = std::make_unique<ClipClassifier>(*classifier);
        return std::make_unique<AppContext>(support.path(), std::move(partners), record());
    }

    PrintFn record() {
        return [this](const QString& line) { printed.append(line); };
    }

    std::unique_ptr<HomeWorkflow> workflow(AppContext& context, HookCalls& calls) {
        auto made = std::make_unique<HomeWorkflow>(context, calls.hooks(), record());
        made->setClassificationSettle(std::chrono::milliseconds(0));
        return made;
    }

    // The home page shown, its starting page over it.
    std::unique_ptr<HomePage> shownHomePage(AppContext& app, HookCalls& calls) {
        auto page = std::make_unique<HomePage>(app, calls.hooks(), nullptr, record());
        page->workflow()->setClassificationSettle(std::chrono::milliseconds(0));
        page->resize(1100, 760);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()) ||
            !QTest::qWaitFor([&] { return page->initialScreen().isShown(); }, 5000))
            return nullptr;
        return page;
    }

    // The workflow, awaited to its end.
    static void analyze(HomeWorkflow& workflow, const QString& path) {
        QCoro::waitFor(workflow.analyzeAAF(path));
    }

    // The check runs beside the workflow and may end after it.
    static void awaitCheck(const HomeWorkflow& workflow) {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return workflow.state().checkResult || workflow.state().checkFailed; }, 120000));
    }

    int printedStartingWith(const QString& prefix) const {
        int count = 0;
        for (const QString& line : printed)
            count += line.startsWith(prefix) ? 1 : 0;
        return count;
    }

    QTemporaryDir caches;
    QTemporaryDir support;
    host::ChannelRegistry channels;
    host::WaveformExtractor extractor{channels, 2};
    std::unique_ptr<WeaverPassThrough> passThrough;
    QStringList printed;
};

// The fixtures whose audio the service can reach, embedded or linked beside them.
const char* const fixturesWithMedia[] = {
    "LibAAF/test/aaf/PR_AIFF_Internal.aaf",
    "LibAAF/test/aaf/PR_Clip_length_beyond_EOF.aaf",
    "LibAAF/test/aaf/PR_WAV_External_sub_sub_directory_UTF8.aaf",
    "LibAAF/test/aaf/PR_WAV_Internal.aaf",
    "LibAAF/test/aaf/PT_PCM_Internal.aaf",
    "LibAAF/test/aaf/PT_UTF8_EssencePath.aaf",
    "LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
    "LibAAF/test/aaf/PT_WAV_External_sub_directory.aaf",
};

TEST_F(HomeWorkflowTest, EachFixtureWithReachableMediaEndsClassified) {
    for (const char* name : fixturesWithMedia) {
        SCOPED_TRACE(name);
        const QString aaf = fixture(name);
        ASSERT_TRUE(QFileInfo(aaf).isFile());
        printed.clear();
        auto app = context();
        HookCalls calls;
        auto flow = workflow(*app, calls);
        analyze(*flow, aaf);
        const HomeWorkflowState& s = flow->state();
        ASSERT_EQ(s.phase, "done") << printed.join('\n').toStdString();
        EXPECT_FALSE(s.errorMessage);
        EXPECT_FALSE(s.classificationFailed) << printed.join('\n').toStdString();
        EXPECT_TRUE(s.workflowIssues.isEmpty());
        EXPECT_FALSE(s.classifying);
        ASSERT_TRUE(s.classifiedProject);
        ASSERT_TRUE(s.originalProject);
        EXPECT_TRUE(s.metadata && s.metadata->contains("session_info"));

        // The published project is the classified one: sorted, every audio track given a
        // category, every clip with audio given its waveform, the metadata kept.
        const Project* shown = app->project().project.project();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(trackIds(*shown), trackIds(*s.classifiedProject));
        const ImportSettings settings = app->settings().importSettings().value();
        EXPECT_EQ(trackIds(sortProject(*shown, settings.categorySettings.order,
                                       settings.categorySettings)),
                  trackIds(*shown));
        EXPECT_TRUE(shown->metadata().has_value());
        int withAudio = 0;
        for (const Track& track : shown->tracks()) {
            if (track.mediaType() != MediaType::audio)
                continue;
            EXPECT_NE(track.category(), Category::unknown) << track.name().toStdString();
            for (const PlacedClip& placed : track.clips()) {
                const auto clip = shown->getClip(placed.clipId);
                ASSERT_TRUE(clip);
                if (clip->path().isEmpty() || !QFileInfo(clip->path()).isFile())
                    continue;
                ++withAudio;
                EXPECT_FALSE(clip->customWaveform().isEmpty()) << clip->path().toStdString();
            }
        }
        EXPECT_GT(withAudio, 0);

        // The classification's moves are in the log, as many as the matcher finds.
        const qsizetype moved = matchMovedClips(*s.originalProject, *s.classifiedProject).size();
        EXPECT_EQ(app->project().project.clipMovements().size(), moved);
        EXPECT_TRUE(printed.contains(
            QStringLiteral("[PTX] Classification movements tracked: %1").arg(moved)));
        EXPECT_TRUE(app->project().isFromAaf.value());
        EXPECT_FALSE(app->project().project.originalTrackNames().isEmpty());
        EXPECT_EQ(printedStartingWith("Project info parsed: "), 1);
        EXPECT_TRUE(printed.contains(QStringLiteral("Project extracted: %1 tracks, %2 clips")
                                         .arg(s.originalProject->tracks().size())
                                         .arg(clipCount(*s.originalProject))));

        // The injected steps, once each, with the classified project's values.
        ASSERT_EQ(calls.recent.size(), 1);
        EXPECT_EQ(calls.recent[0].filename, QFileInfo(aaf).fileName());
        EXPECT_EQ(calls.recent[0].filepath, aaf);
        EXPECT_EQ(calls.recent[0].trackCount, s.classifiedProject->tracks().size());
        EXPECT_EQ(calls.usage, QStringList{"aafFlow"});
        EXPECT_EQ(calls.selectionCleared, 1);
        EXPECT_EQ(calls.playerStopped, 1);

        awaitCheck(*flow);
        EXPECT_TRUE(s.checkResult) << printed.join('\n').toStdString();
        EXPECT_EQ(printedStartingWith("[AafCheck] "), 1);
        const AnalyzingDialogInputs inputs = flow->dialogInputs();
        EXPECT_TRUE(inputs.closeAction);
        EXPECT_EQ(inputs.phase, "done");
    }
}

// Each failure leaves its published error, its sentence in the dialog and its printed line.
TEST_F(HomeWorkflowTest, FailuresLeaveTheirTexts) {
    const QString aaf = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    const auto extractAnswers = [](Reply reply) {
        return [reply](const Request& request) -> std::optional<Reply> {
            if (request.path == "/api/aaf/extract")
                return reply;
            return std::nullopt;
        };
    };
    ClipClassifierConfig missingClassifier = defaultClipClassifierConfig();
    missingClassifier.programPath = QStringLiteral("/nonexistent/AmbroLight");
    const struct Case {
        const char* name;
        QString path;
        WeaverPassThrough::Replace replace;
        std::optional<ClipClassifierConfig> classifier;
        const char* phase;
        std::optional<QString> published;
        std::optional<QString> errorMessage;
        bool infoProjectShown;
        const char* printedLine;
    } cases[] = {
        {"info refused",
         fixture("LibAAF/test/aaf/no such file.aaf"),
         {},
         {},
         "reading",
         "AAF analysis failed",
         workflow_text::cannotRead,
         false,
         nullptr},
        {"extraction failing",
         aaf,
         extractAnswers(Reply{500, R"({"error": "disk full"})"}),
         {},
         "parsing",
         "AAF extraction failed",
         workflow_text::cannotExtract,
         true,
         nullptr},
        {"extraction not JSON",
         aaf,
         extractAnswers(Reply{200, "<html>busy</html>"}),
         {},
         "parsing",
         "Error running AAF analysis: the extraction's answer is not a JSON object",
         workflow_text::analyzingFailed,
         false,
         "Error running AAF analysis: the extraction's answer is not a JSON object"},
        {"extraction of the wrong shape",
         aaf,
         extractAnswers(Reply{200, R"({"tracks": {"a": 1}})"}),
         {},
         "parsing",
         "Error loading project: ",
         workflow_text::loadingFailed,
         false,
         "ERROR parsing extracted data: "},
        {"classifier cannot start",
         aaf,
         {},
         missingClassifier,
         "done",
         std::nullopt,
         std::nullopt,
         true,
         "Classification failed: the clip classifier cannot be started (/nonexistent/AmbroLight)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        passThrough->replace(c.replace);
        auto app = context(c.classifier);
        HookCalls calls;
        auto flow = workflow(*app, calls);
        analyze(*flow, c.path);
        const HomeWorkflowState& s = flow->state();
        EXPECT_EQ(s.phase, c.phase);
        EXPECT_EQ(s.errorMessage, c.errorMessage);
        const LoadResult<Project>& published = app->project().project.value();
        if (c.published) {
            ASSERT_TRUE(published.error);
            EXPECT_TRUE(published.error->startsWith(*c.published))
                << published.error->toStdString();
        } else {
            EXPECT_FALSE(published.error);
        }
        // A failed extraction leaves the session as read on the timeline; a failed
        // classification the session as extracted.
        EXPECT_EQ(published.data.has_value(), c.infoProjectShown);
        if (published.data && s.originalProject) {
            EXPECT_EQ(trackIds(*published.data), trackIds(*s.originalProject));
        }
        if (c.printedLine) {
            EXPECT_EQ(printedStartingWith(QString::fromUtf8(c.printedLine)), 1)
                << printed.join('\n').toStdString();
        }
        // Nothing was classified: no recent entry, no usage event.
        EXPECT_FALSE(s.classifiedProject);
        EXPECT_TRUE(calls.recent.isEmpty());
        EXPECT_TRUE(calls.usage.isEmpty());
        // The dialog shows the failure and can be closed.
        const AnalyzingDialogInputs inputs = flow->dialogInputs();
        EXPECT_TRUE(inputs.closeAction);
        EXPECT_EQ(inputs.error, c.errorMessage);
        EXPECT_EQ(inputs.classificationFailed, std::string(c.name) == "classifier cannot start");
        if (inputs.classificationFailed) {
            ASSERT_EQ(s.workflowIssues.size(), 1);
            EXPECT_EQ(s.workflowIssues[0].status, CheckStatus::fail);
            EXPECT_TRUE(s.workflowIssues[0].explanation->startsWith(
                "the clip classifier cannot be started"));
        }
        if (s.metadata)
            awaitCheck(*flow); // before the next case replaces what the pass-through answers
    }
}

// Clips whose media is offline: the workflow says how many and lists it for review, and the
// session is still classified from its names.
TEST_F(HomeWorkflowTest, ClipsWithoutExtractedAudioAreListedForReview) {
    auto app = context();
    HookCalls calls;
    auto flow = workflow(*app, calls);
    analyze(*flow, fixture("LibAAF/test/aaf/MC_Fades.aaf"));
    const HomeWorkflowState& s = flow->state();
    EXPECT_EQ(s.phase, "done");
    EXPECT_TRUE(printed.contains("[AAF] 6 of 6 clips have no extracted audio"))
        << printed.join('\n').toStdString();
    ASSERT_EQ(s.workflowIssues.size(), 1);
    EXPECT_EQ(s.workflowIssues[0].status, CheckStatus::warn);
    EXPECT_EQ(s.workflowIssues[0].value, "6 of 6");
    EXPECT_TRUE(s.classifiedProject);
    EXPECT_EQ(issuesOf(std::nullopt, flow->dialogInputs().workflowIssues).reviews.size(), 1);
    awaitCheck(*flow);
}

// A second AAF dropped while the first is still extracting: the first one's extraction and
// check answer late, and neither writes the state nor publishes over the second.
TEST_F(HomeWorkflowTest, OnlyTheNewerOfTwoWorkflowsPublishes) {
    const QString first = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    const QString second = fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    passThrough->hold([&](const Request& request) {
        return namesAaf(request, first) &&
               (request.path == "/api/aaf/extract" || request.path == "/api/aaf/check");
    });
    auto app = context();
    HookCalls calls;
    auto flow = workflow(*app, calls);
    const auto firstEnded = inBackground([&] { return flow->analyzeAAF(first); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passThrough->heldCount() == 2; }, 120000));
    EXPECT_EQ(flow->state().phase, "parsing");

    analyze(*flow, second);
    awaitCheck(*flow);
    const HomeWorkflowState& s = flow->state();
    ASSERT_EQ(s.phase, "done");
    ASSERT_TRUE(s.classifiedProject);
    const QList<TrackId> secondTracks = trackIds(*s.classifiedProject);
    const qsizetype movements = app->project().project.clipMovements().size();
    const int answeredBefore = passThrough->answered();

    passThrough->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *firstEnded; }, 120000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return passThrough->answered() == answeredBefore + 2; }, 120000));
    QTest::qWait(200); // the client takes the late check's answer in

    EXPECT_EQ(s.currentAafPath, second);
    EXPECT_EQ(s.phase, "done");
    EXPECT_EQ(trackIds(*app->project().project.project()), secondTracks);
    EXPECT_EQ(app->project().project.clipMovements().size(), movements);
    EXPECT_EQ(printedStartingWith("Project extracted: "), 1);
    EXPECT_EQ(printedStartingWith("[AafCheck] "), 1);
    EXPECT_EQ(calls.recent.size(), 1);
    EXPECT_EQ(calls.recent[0].filepath, second);
}

// The home page takes one dropped AAF, whatever the case of its extension, and nothing else;
// the analysing dialog shows over it until it is closed.
TEST_F(HomeWorkflowTest, ADroppedAafStartsTheWorkflowOnTheHomePage) {
    QTemporaryDir drops;
    const QString upper = drops.filePath("Reel 1.AAF");
    const QString text = drops.filePath("notes.aaf.txt");
    ASSERT_TRUE(QFile::link(fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf"), upper));
    ASSERT_TRUE(QFile::copy(fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf"), text));
    auto app = context();
    HookCalls calls;
    HomePage page(*app, calls.hooks(), nullptr, record());
    page.workflow()->setClassificationSettle(std::chrono::milliseconds(0));
    page.resize(1100, 760);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // As a drag and drop of the desktop delivers it: the drag enters, then drops.
    const auto drop = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = page.dropTarget()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.dropTarget(), &enter);
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page.dropTarget(), &event);
    };
    drop(text);
    EXPECT_TRUE(page.workflow()->state().phase.isEmpty());
    EXPECT_FALSE(page.analyzingLayer()->isVisible());

    drop(upper);
    ASSERT_EQ(page.workflow()->state().currentAafPath, upper);
    EXPECT_TRUE(page.analyzingLayer()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.workflow()->state().phase == "done"; }, 300000));
    awaitCheck(*page.workflow());
    EXPECT_TRUE(page.workflow()->state().classifiedProject);
    EXPECT_EQ(page.analyzingDialog()->inputs().phase, "done");
    EXPECT_EQ(calls.recent.size(), 1);
    QApplication::processEvents();
    testing_support::saveForReview(page, QStringLiteral("home-analyzing-done"));

    QTest::mouseClick(page.analyzingDialog()->findChild<QWidget*>("closeButton"), Qt::LeftButton);
    EXPECT_FALSE(page.workflow()->state().showAnalyzingDialog);
    EXPECT_FALSE(page.analyzingLayer()->isVisible());

    // With both projects, the switch shows the tracks as read and back; the history stays.
    const HomeWorkflowState& s = page.workflow()->state();
    ProjectNotifier& shown = app->project().project;
    const auto tracksOf = [](const Project& project) {
        QStringList names;
        for (const Track& track : project.tracks())
            names.append(track.name());
        return names;
    };
    const QStringList classified = tracksOf(*s.classifiedProject);
    const QStringList original = tracksOf(*s.originalProject);
    ASSERT_NE(classified, original);
    ASSERT_EQ(tracksOf(*shown.project()), classified);
    // An edit first: switching views keeps the history.
    shown.updateTrackName(shown.project()->tracks().first().id(), QStringLiteral("Edited"));
    ASSERT_TRUE(shown.canUndo());
    page.toggleOriginalView();
    EXPECT_TRUE(app->project().showingOriginal.value());
    EXPECT_EQ(tracksOf(*shown.project()), original);
    EXPECT_TRUE(shown.canUndo());
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QTest::keyClick(&page, Qt::Key_G, commandModifier | Qt::ShiftModifier);
    EXPECT_FALSE(app->project().showingOriginal.value());
    EXPECT_EQ(tracksOf(*shown.project()), classified);
}

// ---- Several arranged AAFs.

// The AAFs' metadata as the arrangement reads them, chained one after the other.
MultiAafArrangeSpec arranged(AafServerService& service, const QStringList& paths) {
    QList<AafAddition> additions;
    for (const QString& path : paths) {
        const auto info = QCoro::waitFor(service.fetchAafInfo(path));
        EXPECT_TRUE(info) << path.toStdString();
        if (!info)
            continue;
        const auto metadata = aafMetadataFromInfo(*info, QFileInfo(path).size());
        EXPECT_TRUE(metadata) << path.toStdString();
        if (metadata)
            additions.append({*metadata, path});
    }
    MultiAafArrangeNotifier arrangement;
    arrangement.addAafs(additions, false);
    return arrangement.value().arrangementForImport().value_or(MultiAafArrangeSpec{});
}

// Every page of the dialog filled as its answers came, in whatever order; an entry the service
// cannot read is skipped and named, the others merged; nothing is recorded as a usage or a
// recent file, and the dialog cannot be closed while the AAFs are classified.
TEST_F(HomeWorkflowTest, SeveralAafsAreMergedWithTheirPagesAndAnUnreadableOneSkipped) {
    const QString first = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    const QString second = fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    QTemporaryDir drops;
    const QString broken = drops.filePath("broken.aaf");
    QFile garbage(broken);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly) && garbage.write("not an AAF") > 0);
    garbage.close();
    auto app = context();
    MultiAafArrangeSpec arrangement = arranged(app->aafService(), {first, second});
    ASSERT_EQ(arrangement.entries.size(), 2);
    // The unreadable one is placed like the second.
    MultiAafSpecEntry unreadable = arrangement.entries[1];
    unreadable.name = QStringLiteral("broken.aaf");
    unreadable.path = broken;
    arrangement.entries.append(unreadable);

    // The first AAF's page is answered last.
    passThrough->hold([&](const Request& request) {
        return request.path == "/api/aaf/info" && namesAaf(request, first);
    });
    HookCalls calls;
    auto flow = workflow(*app, calls);
    app->multiAafManifest().set(MultiAafManifest{}); // of an earlier run: dropped at the start
    bool sawClassifying = false;
    bool closableWhileClassifying = false;
    QObject::connect(flow.get(), &HomeWorkflow::changed, flow.get(), [&] {
        if (flow->state().phase != "classifying")
            return;
        sawClassifying = true;
        closableWhileClassifying =
            closableWhileClassifying || bool(flow->dialogInputs().closeAction);
    });
    const auto ended = inBackground([&] { return flow->analyzeMultiAaf(arrangement); });
    EXPECT_FALSE(app->multiAafManifest().value());
    const HomeWorkflowState& s = flow->state();
    ASSERT_TRUE(s.multiAafPages);
    EXPECT_EQ(s.multiAafPages->size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s.multiAafPages && (*s.multiAafPages)[1].checkResult.has_value(); }, 120000))
        << printed.join('\n').toStdString();
    EXPECT_FALSE((*s.multiAafPages)[0].metadata);
    passThrough->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *ended; }, 600000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (*s.multiAafPages)[0].checkResult.has_value(); }, 120000));

    EXPECT_EQ(s.phase, "done") << printed.join('\n').toStdString();
    EXPECT_FALSE(s.errorMessage);
    EXPECT_EQ(s.progressText, "Skipped 1: broken.aaf");
    const QList<AnalyzingPage>& pages = *s.multiAafPages;
    EXPECT_EQ(pages[0].name, "PT_PCM_Internal.aaf");
    for (int i : {0, 1}) {
        ASSERT_TRUE(pages[i].metadata) << i;
        EXPECT_TRUE(pages[i].metadata->contains("session_info")) << i;
    }
    EXPECT_FALSE(pages[2].metadata);
    EXPECT_FALSE(pages[2].checkResult);

    // One merged project of the two that could be read, with its manifest.
    ASSERT_TRUE(s.metadata);
    EXPECT_EQ((*s.metadata)["session_info"]["name"], "Multi-AAF (3 files)");
    const Project* shown = app->project().project.project();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ((*s.metadata)["summary"]["total_clips"], clipCount(*shown));
    EXPECT_EQ(s.progressDone, clipCount(*shown));
    ASSERT_TRUE(app->multiAafManifest().value());
    ASSERT_EQ(app->multiAafManifest().value()->entries.size(), 2);
    EXPECT_EQ(app->project().project.aafPath(), first);
    EXPECT_TRUE(app->project().isFromAaf.value());
    ASSERT_TRUE(s.originalProject);
    if (s.classifiedProject) {
        EXPECT_EQ(trackIds(*shown), trackIds(*s.classifiedProject));
    }

    EXPECT_TRUE(calls.usage.isEmpty());
    EXPECT_TRUE(calls.recent.isEmpty());
    EXPECT_TRUE(sawClassifying);
    EXPECT_FALSE(closableWhileClassifying);
    const AnalyzingDialogInputs inputs = flow->dialogInputs();
    EXPECT_TRUE(inputs.closeAction);
    EXPECT_EQ(inputs.progressLabel, "Skipped 1: broken.aaf");
    ASSERT_TRUE(inputs.pages);
    EXPECT_EQ(inputs.pages->size(), 3);

    // Starting over removes the run's working folder, and nothing else of the cache.
    const QString cache = QDir(caches.path()).filePath("mirelo/multi_aaf");
    ASSERT_EQ(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    flow->releaseMultiAafRun();
    EXPECT_TRUE(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// A single AAF started while the pages of a multi-AAF run are still loading: its dialog stays
// free of the older run's pages, and the older run publishes nothing when it ends.
TEST_F(HomeWorkflowTest, ALaterSingleAafKeepsTheEarlierSeveralAafRunOut) {
    const QString first = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    const QString single = fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    auto app = context();
    const MultiAafArrangeSpec arrangement = arranged(app->aafService(), {first});
    ASSERT_EQ(arrangement.entries.size(), 1);
    passThrough->hold([&](const Request& request) {
        return request.path == "/api/aaf/info" && namesAaf(request, first);
    });
    HookCalls calls;
    auto flow = workflow(*app, calls);
    const auto multiEnded = inBackground([&] { return flow->analyzeMultiAaf(arrangement); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passThrough->heldCount() == 1; }, 120000));

    analyze(*flow, single);
    awaitCheck(*flow);
    const HomeWorkflowState& s = flow->state();
    ASSERT_EQ(s.phase, "done");
    const QList<TrackId> singleTracks = trackIds(*app->project().project.project());
    passThrough->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *multiEnded; }, 600000));
    QTest::qWait(200);

    EXPECT_FALSE(s.isMultiAaf);
    EXPECT_FALSE(s.multiAafPages);
    EXPECT_FALSE(flow->dialogInputs().pages);
    EXPECT_EQ(s.currentAafPath, single);
    EXPECT_EQ(trackIds(*app->project().project.project()), singleTracks);
    EXPECT_FALSE(app->multiAafManifest().value());
    // The older run's folder went with it.
    const QString cache = QDir(caches.path()).filePath("mirelo/multi_aaf");
    EXPECT_TRUE(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// Drops as the desktop delivers them: the drag enters, then drops.
void dropOn(HomePage& page, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = page.dropTarget()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.dropTarget(), &enter);
    QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(page.dropTarget(), &event);
}

// Two AAFs dropped on the home page are arranged, analysed and shown as one merged project;
// "Previous" brings the arrangement back with the same AAFs, and cancelling it starts over.
TEST_F(HomeWorkflowTest, TwoDroppedAafsAreArrangedMergedAndArrangedAgainFromPrevious) {
    const QStringList paths = {fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf"),
                               fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf")};
    auto app = context({}, testing_support::unreachableProTools());
    HookCalls calls;
    const auto shown = shownHomePage(*app, calls);
    ASSERT_TRUE(shown);
    HomePage& page = *shown;

    // The arrangement over the page, once it has read both AAFs and the session start.
    const auto arrangement = [&]() -> MultiAafArrangeScreen* {
        MultiAafArrangeScreen* screen = nullptr;
        const bool ready = QTest::qWaitFor(
            [&] {
                screen = page.findChild<MultiAafArrangeScreen*>();
                return screen && !screen->finished() && screen->rows().size() == 2 &&
                       !screen->isBusy() &&
                       !printed.filter(QStringLiteral("[Arrange] PT session start")).isEmpty();
            },
            120000);
        printed.removeIf(
            [](const QString& line) { return line.startsWith("[Arrange] PT session start"); });
        return ready ? screen : nullptr;
    };
    dropOn(page, paths);
    const QPointer<MultiAafArrangeScreen> screen = arrangement();
    ASSERT_FALSE(screen.isNull()) << printed.join('\n').toStdString();
    EXPECT_FALSE(page.analyzingLayer()->isVisible());
    screen->next();
    const HomeWorkflowState& s = page.workflow()->state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.phase == "done" || s.errorMessage; }, 600000));
    ASSERT_EQ(s.phase, "done") << printed.join('\n').toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return s.multiAafPages &&
                   std::all_of(s.multiAafPages->cbegin(), s.multiAafPages->cend(),
                               [](const AnalyzingPage& p) { return p.checkResult.has_value(); });
        },
        120000));
    EXPECT_TRUE(s.isMultiAaf);
    EXPECT_FALSE(page.initialScreen().isShown());
    ASSERT_TRUE(app->multiAafManifest().value());
    EXPECT_EQ(app->multiAafManifest().value()->entries.size(), 2);
    ASSERT_NE(app->project().project.project(), nullptr);
    EXPECT_TRUE(page.analyzingLayer()->isVisible());
    QApplication::processEvents();
    testing_support::saveForReview(page, QStringLiteral("home-multi-aaf-done"));
    QTest::mouseClick(page.analyzingDialog()->findChild<QWidget*>("closeButton"), Qt::LeftButton);
    QApplication::processEvents();
    testing_support::saveForReview(page, QStringLiteral("home-multi-aaf-timeline"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.isNull(); }, 5000));
    ASSERT_NE(page.bottomBar(), nullptr);
    QTest::mouseClick(page.bottomBar()->findChild<QWidget*>("previousButton"), Qt::LeftButton);
    MultiAafArrangeScreen* again = arrangement();
    ASSERT_NE(again, nullptr) << printed.join('\n').toStdString();
    QStringList names;
    for (const AafRow* row : again->rows())
        names.append(row->entry().path);
    EXPECT_EQ(names, paths);
    again->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.initialScreen().isShown(); }, 10000));
    EXPECT_EQ(app->project().project.project(), nullptr);
    EXPECT_FALSE(app->multiAafManifest().value());
    EXPECT_TRUE(app->multiAafArrange().value().entries.isEmpty());
    const QString cache = QDir(caches.path()).filePath("mirelo/multi_aaf");
    EXPECT_TRUE(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// ---- The session open in Pro Tools (the stand-in in this process).

class ProToolsWorkflowTest : public HomeWorkflowTest {
protected:
    void SetUp() override {
        HomeWorkflowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        standin::Config config;
        config.port = 0;
        config.home = home.path().toStdString();
        config.weaver = WEAVER_EXE; // the stand-in reads the AAFs it imports
        standin_ = std::make_unique<standin::Standin>(config);
        client_ = std::make_unique<standin::test::Client>(standin_->port());
        const auto created =
            client_->call(ptsl::CreateSession,
                          standin::test::create_session_body("Reel", home.path().toStdString()));
        ASSERT_FALSE(created.failed()) << created.errors.dump();
        app = context({}, testing_support::standinProTools(standin_->port()));
    }

    void TearDown() override {
        if (app)
            QCoro::waitFor(app->proTools().resetConnection());
        app.reset();
        client_.reset();
        standin_.reset();
        HomeWorkflowTest::TearDown();
    }

    nlohmann::json control(const nlohmann::json& request) { return standin_->control(request); }

    // A short tone (or, by extension, an MXF file) made by ffmpeg.
    QString tone(const QString& name, double seconds = 2) {
        const QString path = media.filePath(name);
        QProcess ffmpeg;
        ffmpeg.setProgram(QStringLiteral("ffmpeg"));
        ffmpeg.setArguments(
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("sine=frequency=440:duration=%1:sample_rate=48000").arg(seconds),
             "-c:a", "pcm_s24le"});
        // An MXF file holding audio alone is an OP-Atom file, as cameras and editors write.
        if (name.endsWith(QLatin1String(".mxf")))
            ffmpeg.setArguments(ffmpeg.arguments() << "-f"
                                                   << "mxf_opatom");
        ffmpeg.setArguments(ffmpeg.arguments() << path);
        ffmpeg.start();
        EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        return path;
    }

    QTemporaryDir home;
    QTemporaryDir media;
    std::unique_ptr<standin::Standin> standin_;
    std::unique_ptr<standin::test::Client> client_;
    std::unique_ptr<AppContext> app;
};

// A real fixture imported into the open session comes back from Pro Tools as a classified
// project on the timeline, recorded as a Pro Tools use and not as a recent AAF.
TEST_F(ProToolsWorkflowTest, AnImportedFixtureEndsClassifiedOnTheTimeline) {
    const QString aaf = fixture("LibAAF/test/aaf/PT_PCM_Internal.aaf");
    ASSERT_EQ(standin::test::import_aaf(*client_, aaf.toStdString()), "");
    HookCalls calls;
    auto flow = workflow(*app, calls);
    app->project().isFromAaf.setValue(true);
    QCoro::waitFor(flow->loadFromProToolsSession());

    const HomeWorkflowState& s = flow->state();
    ASSERT_EQ(s.phase, "done") << printed.join('\n').toStdString();
    EXPECT_FALSE(s.errorMessage);
    EXPECT_FALSE(s.isFromAaf);
    EXPECT_FALSE(app->project().isFromAaf.value());
    EXPECT_FALSE(s.classificationFailed) << printed.join('\n').toStdString();
    ASSERT_TRUE(s.classifiedProject);
    ASSERT_TRUE(s.originalProject);
    const Project* shown = app->project().project.project();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(trackIds(*shown), trackIds(*s.classifiedProject));
    EXPECT_GT(clipCount(*shown), 0);
    ASSERT_TRUE(s.metadata);
    EXPECT_EQ((*s.metadata)["session_info"]["name"], "Reel");
    EXPECT_EQ(calls.usage, QStringList{"ptxFlow"});
    EXPECT_TRUE(calls.recent.isEmpty());
    EXPECT_EQ(printedStartingWith("[PTX] Session: \"Reel\" — "), 1);
    EXPECT_EQ(printedStartingWith("Project parsed: "), 1);
    EXPECT_EQ(printedStartingWith("[PTX] Track "), int(s.originalProject->tracks().size()));
    EXPECT_EQ(printedStartingWith("[PTX]   ✗ no source"), 0) << printed.join('\n').toStdString();
    // No check report in this workflow: nothing to export; closable at the end.
    const AnalyzingDialogInputs inputs = flow->dialogInputs();
    EXPECT_FALSE(inputs.exportAction);
    EXPECT_TRUE(inputs.closeAction);
    EXPECT_FALSE(inputs.fromAaf);
}

// The session's fades, source points, channel names and start, read from the stand-in, make
// the expected description; an MXF source is converted to WAV by the AAF service.
TEST_F(ProToolsWorkflowTest, TheSessionBecomesItsDescriptionAndMxfSourcesAreConverted) {
    const QString dialog = tone("dialog.wav");
    const QString ambience = tone("amb.wav");
    const QString take = tone("take.mxf");
    const std::int64_t h = 3600LL * 48000 + 24000; // 01:00:00:12 at 25 fps
    const auto at = [](const char* name, std::int64_t start, std::int64_t end, QString file = {},
                       std::int64_t sourceStart = 0) {
        nlohmann::json clip = {{"name", name}, {"start", start}, {"end", end}};
        if (!file.isEmpty()) {
            clip["source_file"] = file.toStdString();
            clip["source_start"] = sourceStart;
        }
        return clip;
    };
    nlohmann::json session = {
        {"name", "Reel"},
        {"file", home.filePath("Reel/Reel.ptx").toStdString()},
        {"sample_rate", 48000},
        {"timecode_rate", "STCR_Fps25"},
        {"tracks",
         {{{"name", "Dia"},
           {"clips",
            {at("line", h, h + 48000, dialog, 4800), at("(fade out)", h + 48000, h + 48100)}}},
          {{"name", "Amb"},
           {"clips",
            {at("(fade in)", h + 47900, h + 47999),
             at("amb_l-01", h + 48000, h + 72000, ambience, 4800),
             at("(fade in)", h + 72000, h + 72100),
             at("amb_l-02", h + 72100, h + 96000, ambience, 0)}}},
          {{"name", "Take.R"}, {"clips", {at("take", h + 96000, h + 144000, take, 0)}}}}}};
    control({{"action", "load_scenario"}, {"scenario", {{"session", session}}}});

    ProToolsSessionInput input;
    input.session = QCoro::waitFor(app->proTools().getSessionInfoStructured());
    input.offsets = QCoro::waitFor(app->proTools().getClipSourceOffsets());
    const ProToolsSessionDescription described = describeProToolsSession(input, record());
    std::string text = described.description.dump(2);
    for (const auto& [path, token] :
         {std::pair{dialog, "DIALOG"}, {ambience, "AMB"}, {take, "TAKE"}}) {
        for (std::size_t found = text.find(path.toStdString()); found != std::string::npos;
             found = text.find(path.toStdString()))
            text.replace(found, std::size_t(path.toStdString().size()), token);
    }
    const Json expected = Json::parse(R"({
      "session_info": {"sample_rate": 48000, "duration_seconds": 3.0, "name": "Reel",
                       "timecode_start": "01:00:00:12", "timeline_fps": 25.0},
      "tracks": [
        {"track_name": "Dia", "track_type": "audio", "classification": "others", "clips": [
          {"clip_name": "line", "timeline_start_samples": 0, "start_sample": 0,
           "end_sample": 48100, "duration_samples": 48100, "file_path": "DIALOG",
           "source_file": "DIALOG", "source_in_point": 4800, "source_out_point": 52900}]},
        {"track_name": "Amb", "track_type": "audio", "classification": "others", "clips": [
          {"clip_name": "amb_l-01", "timeline_start_samples": 47900, "start_sample": 0,
           "end_sample": 24100, "duration_samples": 24100, "file_path": "AMB",
           "source_file": "AMB", "source_in_point": 4700, "source_out_point": 28800},
          {"clip_name": "amb_l-02", "timeline_start_samples": 72100, "start_sample": 0,
           "end_sample": 23900, "duration_samples": 23900, "file_path": "AMB",
           "source_file": "AMB", "source_in_point": 0, "source_out_point": 23900}],
         "channel": "left"},
        {"track_name": "Take.R", "track_type": "audio", "classification": "others", "clips": [
          {"clip_name": "take", "timeline_start_samples": 96000, "start_sample": 0,
           "end_sample": 48000, "duration_samples": 48000, "file_path": "TAKE",
           "source_file": "TAKE", "source_in_point": 0, "source_out_point": 48000}],
         "channel": "right"}]})");
    EXPECT_EQ(text, expected.dump(2)) << printed.join('\n').toStdString();
    EXPECT_EQ((*described.metadata.find("summary"))["total_clips"], 7);

    // The whole workflow: the MXF clip's audio is the service's WAV conversion.
    HookCalls calls;
    auto flow = workflow(*app, calls);
    QCoro::waitFor(flow->loadFromProToolsSession());
    const HomeWorkflowState& s = flow->state();
    ASSERT_EQ(s.phase, "done") << printed.join('\n').toStdString();
    ASSERT_TRUE(s.originalProject);
    QStringList paths;
    for (const auto& clip : s.originalProject->clips())
        if (clip)
            paths.append(clip->path());
    EXPECT_FALSE(paths.contains(take));
    EXPECT_EQ(paths.filter(".mxf").size(), 0) << paths.join(' ').toStdString();
    const QStringList converted = paths.filter(QRegularExpression("take[^/]*\\.wav$"));
    ASSERT_EQ(converted.size(), 1) << paths.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(converted[0]).isFile());
    EXPECT_EQ(calls.usage, QStringList{"ptxFlow"});
}

// "Use current session" on the starting page of the home page loads the session open in Pro
// Tools (a real fixture imported into it) as a classified project on the timeline.
TEST_F(ProToolsWorkflowTest, UseCurrentSessionShowsTheClassifiedSession) {
    // Several clips on several tracks, so that the screenshots show a session.
    ASSERT_EQ(standin::test::import_aaf(
                  *client_, fixture("LibAAF/test/aaf/DR_Mono_Clip_Positioning.aaf").toStdString()),
              "");
    HookCalls calls;
    const auto shown = shownHomePage(*app, calls);
    ASSERT_TRUE(shown);
    HomePage& page = *shown;
    page.initialScreen().page()->useCurrentSession();
    const HomeWorkflowState& s = page.workflow()->state();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.phase == "done" || s.errorMessage; }, 300000));
    ASSERT_EQ(s.phase, "done") << printed.join('\n').toStdString();
    EXPECT_FALSE(page.initialScreen().isShown());
    ASSERT_TRUE(s.classifiedProject);
    ASSERT_NE(page.visualizer(), nullptr);
    EXPECT_EQ(trackIds(*app->project().project.project()), trackIds(*s.classifiedProject));
    EXPECT_EQ(calls.usage, QStringList{"ptxFlow"});
    QApplication::processEvents();
    testing_support::saveForReview(page, QStringLiteral("home-pro-tools-done"));
    QTest::mouseClick(page.analyzingDialog()->findChild<QWidget*>("closeButton"), Qt::LeftButton);
    QApplication::processEvents();
    testing_support::saveForReview(page, QStringLiteral("home-pro-tools-timeline"));
}

// A single AAF dropped while Pro Tools is still answering: the later workflow's project and
// dialog stay, and the Pro Tools read ends without a word.
TEST_F(ProToolsWorkflowTest, ANewerWorkflowStartedDuringTheReadWins) {
    const QString aaf = fixture("LibAAF/test/aaf/PR_WAV_Internal.aaf");
    control({{"action", "set_fault"},
             {"command", "ExportSessionInfoAsText"},
             {"fault", {{"delay_ms", 3000}}}});
    HookCalls calls;
    auto flow = workflow(*app, calls);
    const auto proToolsEnded = inBackground([&] { return flow->loadFromProToolsSession(); });
    EXPECT_EQ(flow->state().phase, "reading");
    analyze(*flow, aaf);
    awaitCheck(*flow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *proToolsEnded; }, 60000));

    const HomeWorkflowState& s = flow->state();
    EXPECT_EQ(s.phase, "done");
    EXPECT_TRUE(s.isFromAaf);
    EXPECT_EQ(s.currentAafPath, aaf);
    EXPECT_TRUE(app->project().isFromAaf.value());
    EXPECT_EQ(printedStartingWith("[PTX] Session: "), 0);
    EXPECT_EQ(printedStartingWith("Project parsed: "), 0);
    EXPECT_EQ(calls.usage, QStringList{"aafFlow"});
    EXPECT_FALSE(app->project().project.value().error);
}

// A session Pro Tools cannot give: the dialog says so and can be closed.
TEST_F(ProToolsWorkflowTest, AnUnreadableSessionLeavesItsTexts) {
    control({{"action", "set_fault"},
             {"command", "ExportSessionInfoAsText"},
             {"fault", {{"error", {{"type", "PT_UnknownError"}, {"message", "busy"}}}}}});
    HookCalls calls;
    auto flow = workflow(*app, calls);
    QCoro::waitFor(flow->loadFromProToolsSession());
    const HomeWorkflowState& s = flow->state();
    EXPECT_EQ(s.errorMessage, workflow_text::cannotReadProTools);
    EXPECT_EQ(s.phase, "reading");
    const auto& published = app->project().project.value();
    ASSERT_TRUE(published.error);
    EXPECT_TRUE(published.error->startsWith("Error loading from Pro Tools: "));
    EXPECT_EQ(printedStartingWith("[PTX] ✗ Error loading from Pro Tools: "), 1);
    EXPECT_TRUE(flow->dialogInputs().closeAction);
    EXPECT_TRUE(calls.usage.isEmpty());
}

} // namespace
} // namespace mirelo
#endif
