// The waveform extractor on the host channel: generated files of several formats with known
// peaks (sox), bad items, the fixtures' linked audio, and audio the real weaver extracts.
#include "io/session_description_parser.h"
#include "real_weaver.h"
#include "sample_spans.h"
#include "services/host/waveform_extractor.h"
#include "services/host/waveform_loader.h"
#include "services/host/waveform_service.h"
#include "services/weaver/aaf_server_service.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace mirelo {
namespace {

using host::PeakRequest;
using host::readPeaks;

using testing_support::rate;
constexpr int frames = rate; // one second

// A full-scale burst on the second channel only, and a half-scale one on the first: each
// shows that every channel counts and that values are scaled to 0..1.
struct Burst {
    int first, count;
    double peak;
};
const Burst bursts[] = {{17860, 100, 1.0}, {40000, 50, 0.5}};

// The same stereo second written by sox in a format, from raw 16-bit samples.
class WaveformFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            return;
        dir = new QTemporaryDir;
        std::vector<std::int16_t> samples(std::size_t(frames) * 2, 0);
        for (const Burst& b : bursts) {
            const int channel = b.peak == 1.0 ? 1 : 0;
            for (int f = b.first; f < b.first + b.count; ++f)
                samples[std::size_t(f) * 2 + channel] =
                    b.peak == 1.0 ? (f % 2 ? 32767 : -32768) : (f % 2 ? 16384 : -16384);
        }
        const QString raw = dir->filePath("burst.raw");
        QFile out(raw);
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  qint64(samples.size() * sizeof(std::int16_t)));
        out.close();
        for (const char* name : {"burst.wav", "burst.flac", "burst.aiff"}) {
            QStringList args{
                "-t", "raw", "-r", QString::number(rate), "-e", "signed-integer", "-b", "16", "-c",
                "2",  "-L",  raw};
            if (QString(name).endsWith("wav"))
                args << "-b"
                     << "24";
            args << dir->filePath(name);
            if (QProcess::execute("sox", args) != 0)
                ADD_FAILURE() << "sox could not write " << name;
        }
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!dir)
            GTEST_SKIP() << "sox is not installed";
    }

    static QString file(const char* name) { return dir->filePath(name); }

    // The peaks a range of the file must give: bucket floor(f * n / length) of every burst
    // frame f holds that burst's peak, every other bucket is silent.
    static QList<double> expected(int points, int start = 0, int end = frames) {
        QList<double> peaks(points, 0.0);
        const std::int64_t length = end - start;
        for (const Burst& b : bursts)
            for (int f = b.first; f < b.first + b.count; ++f)
                if (f >= start && f < end) {
                    auto& p = peaks[qsizetype((f - start) * std::int64_t(points) / length)];
                    p = std::max(p, b.peak);
                }
        return peaks;
    }

    static inline QTemporaryDir* dir = nullptr;
};

void expectNear(const QList<double>& got, const QList<double>& want, const QString& what) {
    ASSERT_EQ(got.size(), want.size()) << what.toStdString();
    for (qsizetype i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-3) << what.toStdString() << " bucket " << i;
}

TEST_F(WaveformFiles, PeaksPerBucketInEveryFormat) {
    for (const char* name : {"burst.wav", "burst.flac", "burst.aiff"}) {
        for (int points : {1, 64, 100, 10000}) {
            const auto peaks = readPeaks({file(name), points, {}, {}});
            ASSERT_TRUE(peaks) << peaks.error().toStdString();
            expectNear(*peaks, expected(points), QStringLiteral("%1 %2").arg(name).arg(points));
        }
    }
}

TEST_F(WaveformFiles, RangesInsideAndAcrossTheFile) {
    const QString wav = file("burst.wav");
    struct Case {
        const char* what;
        std::optional<double> start, end;
        int points;
        QList<double> want;
    } cases[] = {
        {"inside", 0.3, 0.5, 4, expected(4, 14400, 24000)},
        {"from a time to the end", 0.5, std::nullopt, 10, expected(10, 24000)},
        {"to a time", std::nullopt, 0.5, 10, expected(10, 0, 24000)},
        {"past the end is cut to the file", 0.5, 9.0, 10, expected(10, 24000)},
        {"wholly after the end", 5.0, 6.0, 8, QList<double>(8, 0.0)},
        {"backwards", 0.5, 0.25, 8, QList<double>(8, 0.0)},
    };
    for (const Case& c : cases) {
        const auto peaks = readPeaks({wav, c.points, c.start, c.end});
        ASSERT_TRUE(peaks) << c.what << ": " << peaks.error().toStdString();
        expectNear(*peaks, c.want, c.what);
    }

    // Ten frames drawn as 64 points: every point shows the frame it sits on, no gaps.
    const auto narrow = readPeaks({wav, 64, 17855.0 / rate, 17865.0 / rate});
    ASSERT_TRUE(narrow);
    QList<double> want(64, 0.0);
    for (int b = 32; b < 64; ++b)
        want[b] = 1.0;
    expectNear(*narrow, want, "ten frames");
}

TEST_F(WaveformFiles, ItemsThatCannotBeReadAreErrors) {
    const QString text = dir->filePath("notes.wav");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("these are not samples");
    notes.close();
    const QString fifo = dir->filePath("pipe.wav");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString truncated = dir->filePath("cut.wav");
    {
        QFile whole(file("burst.wav"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }

    const PeakRequest bad[] = {
        {dir->filePath("missing.wav"), 64, {}, {}},
        {dir->path(), 64, {}, {}},
        {fifo, 64, {}, {}},
        {text, 64, {}, {}},
        {file("burst.wav"), 0, {}, {}},
        {file("burst.wav"), host::maxPeakPoints + 1, {}, {}},
        {file("burst.wav"), 64, std::nan(""), {}},
    };
    for (const PeakRequest& r : bad)
        EXPECT_FALSE(readPeaks(r)) << r.path.toStdString() << " " << r.numPoints;

    // A file cut short reads what it has: the first burst is there, the half-scale one
    // after the cut is not, and nothing fails.
    const auto cut = readPeaks({truncated, 100, {}, {}});
    ASSERT_TRUE(cut) << cut.error().toStdString();
    EXPECT_NEAR(*std::max_element(cut->begin(), cut->end()), 1.0, 1e-3);
    EXPECT_TRUE(
        std::none_of(cut->begin(), cut->end(), [](double v) { return v > 0.1 && v < 0.9; }));
}

// The whole way: WaveformService over the registered extractor, good and bad items in one
// batch, and a malformed call.
TEST_F(WaveformFiles, ThroughTheChannel) {
    host::ChannelRegistry& channels = host::hostChannels();
    WaveformService service(channels);
    host::WaveformExtractor extractor(channels, 2);
    QStringList lines;
    const auto print = [&](const QString& line) { lines.append(line); };
    const WaveformMap result =
        QCoro::waitFor(service.fetchBatch({{file("burst.flac"), 100, {}, {}},
                                           {dir->filePath("missing.wav"), 64, {}, {}},
                                           {file("burst.aiff"), 4, 0.3, 0.5},
                                           {dir->path(), 64, 0.0, 1.0}},
                                          print));
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    expectNear(*result.find(file("burst.flac")), expected(100), "flac");
    expectNear(*result.find(file("burst.aiff") + ":0.3-0.5"), expected(4, 14400, 24000), "aiff");
    EXPECT_EQ(*result.find(dir->filePath("missing.wav")), WaveformService::defaultWaveform());
    EXPECT_EQ(*result.find(dir->path() + ":0.0-1.0"), WaveformService::defaultWaveform());

    // Items the extractor cannot read as requests get no entry; a call without items is an
    // error reply; another method is not implemented.
    const channel::List items{
        channel::Map{{"path", file("burst.wav").toStdString()}, {"numPoints", 2}, {"index", 0}},
        channel::Map{{"path", 5}, {"numPoints", 2}, {"index", 1}},
        channel::Map{{"path", file("burst.wav").toStdString()}, {"index", 2}},
        channel::Value("not a map"),
    };
    const channel::Reply reply = QCoro::waitFor(channels.invokeMethod(
        WaveformService::channelName, "extractBatch", channel::Map{{"items", items}}));
    ASSERT_TRUE(std::holds_alternative<channel::Success>(reply));
    const channel::Map& answered = std::get<channel::Success>(reply).value.asMap();
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].key, channel::Value("0"));
    EXPECT_EQ(answered[0].value.asList().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<channel::Error>(QCoro::waitFor(
        channels.invokeMethod(WaveformService::channelName, "extractBatch", channel::Value(3)))));
    EXPECT_TRUE(std::holds_alternative<channel::NotImplemented>(
        QCoro::waitFor(channels.invokeMethod(WaveformService::channelName, "other"))));

    // The service reports the error reply and answers zeros.
    service.clearCache();
    channels.setMethodHandler(WaveformService::channelName,
                              [](const channel::MethodCall&) -> QCoro::Task<channel::Reply> {
                                  co_return channel::Error{"bad_arguments", "no items", {}};
                              });
    const WaveformMap failed =
        QCoro::waitFor(service.fetchBatch({{file("burst.wav"), 64, {}, {}}}, print));
    EXPECT_EQ(*failed.find(file("burst.wav")), WaveformService::defaultWaveform());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "  - Batch waveform extraction failed: bad_arguments: no items");
}

#if defined(WEAVER_EXE)
// The real service on a free port, and the extractor on the host channel: the projects it
// describes get every clip's waveform.
class WaveformOfRealFixtures : public testing_support::RealWeaver {
protected:
    void SetUp() override {
        // The service writes extracted audio under the temporary folder; this run's own.
        setEnv("TMPDIR", scratch.path().toUtf8());
        RealWeaver::SetUp();
    }

    WaveformService waveforms;

    // Fills the project's waveforms through the real channel; every audio clip must get
    // peaks that are not all zero, read from a file that exists.
    void expectEveryClipDrawn(const Project& project, const QString& what) {
        host::WaveformExtractor extractor(host::hostChannels());
        int updates = 0;
        QCoro::waitFor(fetchWaveformsInBackground(
            project, [&] { ++updates; }, waveforms));
        EXPECT_GT(updates, 0) << what.toStdString();
        int audio = 0;
        for (const auto& clip : project.clips()) {
            if (clip->mediaType() != MediaType::audio)
                continue;
            ++audio;
            EXPECT_TRUE(QFileInfo(clip->path()).isFile())
                << what.toStdString() << ": " << clip->path().toStdString();
            const auto& peaks = clip->customWaveform();
            EXPECT_EQ(peaks.size(),
                      waveformPointsFor(clip->durationSamples(), project.sampleRate()))
                << what.toStdString();
            EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [](double v) { return v > 0; }))
                << what.toStdString() << ": " << clip->path().toStdString();
            EXPECT_TRUE(
                std::all_of(peaks.begin(), peaks.end(), [](double v) { return v >= 0 && v <= 1; }));
        }
        EXPECT_GT(audio, 0) << what.toStdString();
    }

    QTemporaryDir scratch;
};

// Fixtures whose clips point at audio files that came with them.
const char* const linkedFixtures[] = {
    "LibAAF/test/aaf/PT_WAV_External_same_directory.aaf",
    "LibAAF/test/aaf/PT_WAV_External_sub_directory.aaf",
    "LibAAF/test/aaf/PT_UTF8_EssencePath.aaf",
    "LibAAF/test/aaf/PR_WAV_External_sub_sub_directory_UTF8.aaf",
};

// The service reports linked media under the paths the editor recorded (another machine's);
// the fixtures keep those files beside the AAF, so a clip is relinked by file name the way an
// editor relinks moved media.
Project relinked(const Project& project, const QString& aafFolder) {
    ProjectFields fields;
    fields.sampleRate = project.sampleRate();
    for (const auto& clip : project.clips()) {
        QString path = clip->path();
        if (!QFileInfo(path).isFile()) {
            QDirIterator found(aafFolder, {QFileInfo(path).fileName()}, QDir::Files,
                               QDirIterator::Subdirectories);
            if (found.hasNext())
                path = found.next();
        }
        ClipOptions options;
        options.sourceInSamples = clip->sourceInSamples();
        options.sourceOutSamples = clip->sourceOutSamples();
        auto copy = std::make_shared<Clip>(path, clip->clipName(), clip->durationSamples(),
                                           clip->mediaType(), clip->channelCount(), options);
        fields.clips.insert(copy->id(), copy);
    }
    return Project(fields);
}

TEST_F(WaveformOfRealFixtures, LinkedAudioGivesEveryClipItsPeaks) {
    for (const char* name : linkedFixtures) {
        const QString aaf = fixture(name);
        if (!QFileInfo(aaf).isFile())
            continue;
        const auto info = QCoro::waitFor(service->fetchAafInfo(aaf));
        ASSERT_TRUE(info) << name << ": " << lines.join('\n').toStdString();
        auto project = parseExtractedAAFData(*info, [](const QString&) {});
        ASSERT_TRUE(project) << name << ": " << project.error().toStdString();
        expectEveryClipDrawn(relinked(*project, QFileInfo(aaf).path()), name);
    }
}

// Embedded and linked audio, written out by the service's extraction, read like any other
// file.
TEST_F(WaveformOfRealFixtures, ExtractedAudioGivesEveryClipItsPeaks) {
    const char* const embedded[] = {
        "LibAAF/test/aaf/PR_WAV_Internal.aaf",
        "LibAAF/test/aaf/PR_AIFF_Internal.aaf",
        "LibAAF/test/aaf/PT_PCM_Internal.aaf",
        "LibAAF/test/aaf/PR_Clip_length_beyond_EOF.aaf",
    };
    std::vector<const char*> names(std::begin(embedded), std::end(embedded));
    names.insert(names.end(), std::begin(linkedFixtures), std::end(linkedFixtures));
    for (const char* name : names) {
        const auto text = QCoro::waitFor(service->fetchAafExtract(fixture(name)));
        if (!text) {
            if (lines.join('\n').contains(QStringLiteral(" 404")))
                GTEST_SKIP() << "this weaver has no extraction route yet";
            FAIL() << name << ": " << lines.join('\n').toStdString();
        }
        const Json description = Json::parse(text->toStdString(), nullptr, false);
        ASSERT_FALSE(description.is_discarded()) << name;
        auto project = parseExtractedAAFData(description, [](const QString&) {});
        ASSERT_TRUE(project) << name << ": " << project.error().toStdString();
        expectEveryClipDrawn(*project, name);
    }
}
#endif

} // namespace
} // namespace mirelo
