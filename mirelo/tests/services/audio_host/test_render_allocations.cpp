// The render path allocates nothing: this program counts every allocation the rendering thread
// makes (C++ and C, libsndfile's and libsoxr's included) while the mixer renders.
#include "audio_files.h"

#include "services/audio_host/audio_outputs.h"
#include "services/audio_host/native_audio_player.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {
// Initial-exec TLS of the program itself: readable inside malloc without allocating.
thread_local bool counting = false;
std::atomic<long> allocations{0};

void count() {
    if (counting)
        allocations.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// Every allocation goes to glibc's own allocator, counted on the way.
extern "C" {
void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) {
    __libc_free(p);
}
}

namespace mirelo::audiohost {
namespace {

using channel::Map;
using namespace testing;

TEST(RenderAllocations, MixingDecodingAndResamplingAllocateNothing) {
    QTemporaryDir dir;
    host::ChannelRegistry registry;
    NativeAudioPlayer player(registry);
    auto output = std::make_unique<SilentOutput>(player.mixer());
    SilentOutput* silent = output.get();
    player.setOutput(std::move(output));

    const auto write = [&](const char* name, const Audio& audio) {
        const QString path = dir.filePath(name);
        writeWav(path, audio);
        return path.toStdString();
    };
    // A resampled primary, mono and stereo slots, one of them resampled too, ending at
    // different times.
    const std::string primary = write("p.wav", generate(44'100, 2, 44'100, noise(1, 0.3)));
    const std::string mono = write("m.wav", generate(48'000, 1, 24'000, noise(2, 0.3)));
    const std::string stereo = write("s.wav", generate(48'000, 2, 48'000, noise(3, 0.3)));
    const std::string slow = write("r.wav", generate(32'000, 1, 32'000, noise(4, 0.3)));
    const std::string shortHigh = write("h.wav", generate(96'000, 2, 48'000, noise(5, 0.3)));
    const auto ok = [&](const char* method, channel::Value arguments) {
        const channel::Reply reply = QCoro::waitFor(registry.invokeMethod(
            NativeAudioPlayer::methodChannelName, method, std::move(arguments)));
        ASSERT_TRUE(std::holds_alternative<channel::Success>(reply)) << method;
    };
    ok("loadAndPlay", Map{{"path", primary},
                          {"offsetMicros", std::int64_t{250'000}},
                          {"pan", -0.3},
                          {"durationMicros", std::int64_t{700'000}}});
    channel::List slots;
    const std::string files[] = {mono, stereo, slow};
    for (int i = 0; i < 9; ++i)
        slots.push_back(Map{{"slot", "s" + std::to_string(i)},
                            {"path", files[i % 3]},
                            {"offsetMicros", std::int64_t{i * 10'000}},
                            {"volume", 0.8},
                            {"pan", i / 4.0 - 1.0},
                            {"durationMicros", std::int64_t{300'000 + i * 50'000}}});
    ok("loadSlots", Map{{"slots", std::move(slots)}});
    ok("setSlotVolume", Map{{"slot", "s3"}, {"volume", 0.2}});
    // Runs out with its file at 0.5 s, before its span: the resampler is flushed.
    ok("loadSlot", Map{{"slot", "end"},
                       {"path", shortHigh},
                       {"offsetMicros", std::int64_t{0}},
                       {"volume", 1.0},
                       {"pan", 0.0},
                       {"durationMicros", std::int64_t{900'000}}});

    // Every voice is started, mixed, resampled and ended inside the counted stretch.
    counting = true;
    silent->advance(std::chrono::milliseconds(1200));
    counting = false;
    EXPECT_EQ(allocations.load(), 0);

    player.deliverEvents();
    EXPECT_EQ(player.liveVoices(), 0u);
}

} // namespace
} // namespace mirelo::audiohost
