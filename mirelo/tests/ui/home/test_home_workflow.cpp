// The single-AAF workflow with the real partners: the real weaver (behind a pass-through that
// can hold an answer back or replace it), the real AmbroLight with its model and the real
// name-recognition plug-in, the waveforms read by the in-process extractor. Fixtures whose
// media can be reached go all the way to "done" with a classified project; the failures each
// leave their texts; an older workflow never writes over a newer one; and a file dropped on
// the home page starts the workflow.
#include "core/operations/clip_origin_matcher.h"
#include "core/operations/sort_project.h"
#include "core/support/detached_task.h"
#include "fake_http_service.h"
#include "real_sessions.h"
#include "screenshots.h"
#include "services/host/channel_registry.h"
#include "services/host/waveform_extractor.h"
#include "ui/analysing/analyzing_dialog.h"
#include "ui/app/app_context.h"
#include "ui/app/theme.h"
#include "ui/home/home_page.h"
#include "ui/home/home_workflow.h"
#include "ui/timeline/key_mapping.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
    std::unique_ptr<AppContext> context(std::optional<ClipClassifierConfig> classifier = {}) {
        AppPartners partners;
        partners.aafService = std::make_unique<AafServerService>(
            testing_support::realWeaverConfig(passThrough->port(), lines));
        partners.waveforms = std::make_unique<WaveformService>(channels);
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
    bool firstEnded = false;
    fireAndForget([&]() -> QCoro::Task<> {
        co_await flow->analyzeAAF(first);
        firstEnded = true;
    });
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstEnded; }, 120000));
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

} // namespace
} // namespace mirelo
#endif
