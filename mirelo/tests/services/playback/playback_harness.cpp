/*
 * Runs a player against a controlled audio side and a clock that moves only when told. The
 * player's calls arrive on an outer channel, where they are logged as short text, may be held at a
 * gate, and are then answered by the test, by a plain success or by a native player behind an
 * inner channel. Events travel back through one shared sink, fed by that native player or by the
 * report methods. Tests start work with run(), move time with advance() and then collect the
 * logged calls and the peak level, which clears them.
 */
#include "playback_harness.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace mirelo::playback_testing {
namespace {

// Text is cut to what follows the last slash, so expected lines do not depend on the folder of the
// audio files. A value that is absent or of another type gives "?". Doubles use the stream's
// default format, so 1.0 prints as "1" and 0.5 as "0.5".
std::string text(const channel::Value* v) {
    if (!v)
        return "?";
    if (v->isText())
        return QFileInfo(QString::fromStdString(v->asText())).fileName().toStdString();
    if (v->isInt())
        return std::to_string(v->asInt());
    if (v->isDouble()) {
        std::ostringstream out;
        out << v->asDouble();
        return out.str();
    }
    return "?";
}

// "<slot> <file> at=<µs> for=<µs> vol=<v>", with the pan when it is not centred.
std::string describeSpan(const channel::Value& a, bool withSlot) {
    std::string line;
    if (withSlot)
        line += text(a.find("slot")) + " ";
    line += text(a.find("path")) + " at=" + text(a.find("offsetMicros")) +
            " for=" + text(a.find("durationMicros"));
    if (const channel::Value* volume = a.find("volume"))
        line += " vol=" + text(volume);
    if (const channel::Value* pan = a.find("pan"); pan && pan->asDouble() != 0.0)
        line += " pan=" + text(pan);
    return line;
}

} // namespace

// Gives one line for a call, for comparison with expected strings. A method not listed here gives
// its bare name, without its arguments.
std::string describeCall(const channel::MethodCall& call) {
    const channel::Value& a = call.arguments;
    if (call.method == "loadAndPlay")
        return "loadAndPlay " + describeSpan(a, false);
    if (call.method == "loadSlot")
        return "loadSlot " + describeSpan(a, true);
    if (call.method == "loadSlots") {
        std::string line = "loadSlots";
        // "loadSlots" has 9 characters, so the line is still that long only before the first slot.
        // That one follows a space, later ones " | ", as in "loadSlots a x.wav at=0 for=500 | b
        // y.wav at=0 for=500".
        for (const channel::Value& slot : a.find("slots")->asList())
            line += (line.size() == 9 ? " " : " | ") + describeSpan(slot, true);
        return line;
    }
    if (call.method == "setPrimaryVolume")
        return "setPrimaryVolume " + text(a.find("volume"));
    if (call.method == "setSlotVolume")
        return "setSlotVolume " + text(a.find("slot")) + " " + text(a.find("volume"));
    if (call.method == "stopSlot")
        return "stopSlot " + text(a.find("slot"));
    if (call.method == "setOutputDevice")
        return "setOutputDevice " + text(a.find("deviceId"));
    return call.method;
}

PlayerHarness::PlayerHarness(Backend backend, const AudioDeviceNotifier* device)
    : backend_(backend) {
    EXPECT_TRUE(dir_.isValid());
    ImportSettings settings;
    // Set before the player is built, so it finds mono to stereo switched on for this category
    // from the start.
    settings.categorySettings.monoToStereo.set(Category::sfx, true);
    settings_.setValue(settings);

    if (backend_ == Backend::native) {
        native_ = std::make_unique<audiohost::NativeAudioPlayer>(inner_, rate);
        auto output = std::make_unique<audiohost::SilentOutput>(native_->mixer());
        // The native player owns the output after the move. This plain pointer, taken beforehand,
        // lets advance() render from it.
        silent_ = output.get();
        native_->setOutput(std::move(output));
        forward_ = inner_.listen(audiohost::NativeAudioPlayer::eventChannelName,
                                 {[this](const channel::Value& event) {
                                      // Events that arrive while nobody listens on the outer
                                      // channel are dropped.
                                      if (sink_)
                                          sink_->success(event);
                                  },
                                  {},
                                  {}});
    }
    outer_.setMethodHandler(
        TarvoAudioPlayerService::methodChannelName,
        [this](const channel::MethodCall& call) -> QCoro::Task<channel::Reply> {
            // Logged before the gate, so a call that is still held already shows in takeCalls().
            calls_.push_back(describeCall(call));
            if (call.method == gate.method)
                co_await GateWait{&gate};
            if (reply) {
                // An empty answer from the test's reply function lets the call go on to the
                // backend, so a test can override single calls.
                if (std::optional<channel::Reply> r = reply(call))
                    co_return *r;
            }
            if (backend_ == Backend::scripted)
                co_return channel::Success{};
            co_return co_await inner_.invokeMethod(
                QString::fromLatin1(audiohost::NativeAudioPlayer::methodChannelName),
                QString::fromStdString(call.method), call.arguments);
        });
    outer_.setStreamHandler(TarvoAudioPlayerService::eventChannelName,
                            {[this](const channel::Value&, std::shared_ptr<host::EventSink> sink) {
                                 sink_ = std::move(sink);
                             },
                             [this](const channel::Value&) { sink_.reset(); }});
    // Built last, when both handlers are registered, so a call or subscription made during
    // construction is already answered.
    player_ = std::make_unique<PlayerNotifier>(
        PlayerSetup{.channels = outer_,
                    .clock = clock,
                    .importSettings = settings_,
                    .loadedProject = &loaded_,
                    .audioDevice = device,
                    .print = [this](const QString& line) { printed.push_back(line); }});
}

PlayerHarness::~PlayerHarness() {
    // Calls still held would resume into a player that is gone.
    gate.method.clear();
    gate.open();
    player_.reset();
}

const Track& PlayerHarness::track(const Project& project, const char* id) const {
    for (const Track& t : project.tracks())
        if (t.id().text() == QString::fromLatin1(id))
            return t;
    throw std::runtime_error(std::string("no track ") + id);
}

// Blocks, with the event loop running, until the task has finished. A task held at the gate
// returns only if something in that loop opens it.
void PlayerHarness::run(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

// The scripted backend takes the whole time in one jump, as there is no sound to render.
void PlayerHarness::advance(std::chrono::microseconds time) {
    if (backend_ == Backend::scripted) {
        clock.advance(time);
        return;
    }
    // In steps of 1 ms: render, deliver what the mixer reported, then let the timers fire.
    const std::chrono::microseconds step(1000);
    while (time.count() > 0) {
        const std::chrono::microseconds now = std::min(step, time);
        // Microseconds become frames: at a rate of 48000, a step of 1000 gives 1000 * 48000 /
        // 1000000 = 48. The last step may be shorter, so 2500 is split into 1000, 1000 and 500.
        const std::vector<float> frames = silent_->render(now.count() * rate / 1'000'000);
        for (float f : frames)
            peak_ = std::max(peak_, std::abs(f));
        native_->deliverEvents();
        clock.advance(now);
        time -= now;
    }
}

// The playhead is tested before each step and once more after the last, so a limit of zero only
// tests it. Steps are whole milliseconds: a limit of 2500 µs lets 3 ms pass.
bool PlayerHarness::advanceUntilPlayhead(Samples sample, std::chrono::microseconds limit) {
    const std::chrono::microseconds step(1000);
    for (std::chrono::microseconds spent(0); spent < limit; spent += step) {
        if (state().playheadSample >= sample)
            return true;
        advance(step);
    }
    return state().playheadSample >= sample;
}

// Sends the event straight to the sink, so the player must be listening. The two methods below
// need the same.
void PlayerHarness::reportPosition(std::int64_t micros) {
    sink_->success(channel::Map{{"type", "position"}, {"microseconds", micros}});
}

void PlayerHarness::reportCompleted() {
    sink_->success(channel::Map{{"type", "completed"}});
}

void PlayerHarness::reportSlotCompleted(const std::string& slot) {
    sink_->success(channel::Map{{"type", "slotCompleted"}, {"slot", slot}});
}

// Returns the calls logged since the last time and empties the log, so each check sees only its
// own stretch.
std::vector<std::string> PlayerHarness::takeCalls() {
    return std::exchange(calls_, {});
}

float PlayerHarness::takePeak() {
    return std::exchange(peak_, 0.0f);
}

// Changes a copy of the current settings and sets it back whole, which keeps the choices made in
// the constructor.
void PlayerHarness::setSkipSilence(bool on) {
    ImportSettings settings = settings_.value();
    settings.skipSilence = on;
    settings_.setValue(settings);
}

void PlayerHarness::load(const Project& project) {
    loaded_.update(LoadResult<Project>{.data = project, .error = std::nullopt});
}

} // namespace mirelo::playback_testing
