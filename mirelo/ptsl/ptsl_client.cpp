/*
 * Sends PTSL commands to Pro Tools over one gRPC channel and turns the answers into JSON, text or
 * exceptions. connect() has to store a session id first, because request() refuses to frame a
 * command without one. From there a body goes through request() and _send(), which suspends the
 * coroutine until an answer or a timer settles it, and then through an error check. gRPC finishes
 * calls on its own threads, and postToApplication() carries each completion to the Qt
 * application's thread, where the waiting coroutines run. An import listens on a stream first, can
 * fall back to a unary call, and may end by polling a task.
 */
#include "ptsl_client.h"

#include "ptsl_call.h"
#include "ptsl_stream.h"
#include "scripts.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/support/channel_arguments.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>

namespace mirelo {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// An idle connection is closed after five minutes and dialled again on the next call.
constexpr int idleTimeoutMs = 300'000;

bool isLoopbackIpv4(const std::string& host) {
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1)
        return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Both checks run before a channel exists, so a bad host or port surfaces as std::invalid_argument
// from the client's constructor and not as a failed call later. The channel carries no encryption,
// which is why the host is held to this machine.
std::shared_ptr<grpc::Channel> makeChannel(const PtslClientOptions& options) {
    if (!isLoopbackIpv4(options.host))
        throw std::invalid_argument("PTSL host must be an IPv4 loopback address, not \"" +
                                    options.host + "\"");
    if (options.port < 1 || options.port > 65535)
        throw std::invalid_argument("PTSL port out of range: " + std::to_string(options.port));
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, idleTimeoutMs);
    // The "ipv4:" scheme hands gRPC a literal address, so no name lookup takes place. Creating the
    // channel does not dial; a Pro Tools that is not running shows up only at the first call.
    return grpc::CreateCustomChannel("ipv4:" + options.host + ":" + std::to_string(options.port),
                                     grpc::InsecureChannelCredentials(), args);
}

} // namespace

PtslClientOptions defaultPtslClientOptions() {
    PtslClientOptions options;
    // An unset variable and an empty one both keep the port that PtslClientOptions starts with.
    if (const char* setting = std::getenv(ptslPortVariable); setting && *setting) {
        const std::string_view text(setting);
        int port = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
        // The whole text has to be the number: for "8080x" from_chars succeeds but stops at the
        // "x", so `end` falls short and the setting is refused. A leading space or "+" fails in
        // from_chars itself, and a negative number parses but fails the range test.
        if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
            throw std::invalid_argument(std::string(ptslPortVariable) +
                                        " is not a port number: " + std::string(text));
        options.port = port;
    }
    return options;
}

// Members are initialised in the order the class declares them, so options_ must stay declared
// before _channel, and _channel before _client; each initialiser reads the one before it.
PtslClient::PtslClient(PtslClientOptions options)
    : options_(std::move(options)), _channel(makeChannel(options_)),
      _client(::ptsl::PTSL::NewStub(_channel)) {}

PtslClient::~PtslClient() {
    close();
}

void PtslClient::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::cout << line << std::endl;
}

// waitFor can replace the length of a wait, but time-out messages are still written from the
// nominal limit that _send was given.
milliseconds PtslClient::realWait(seconds limit) const {
    return options_.waitFor ? options_.waitFor(limit) : milliseconds(limit);
}

// May be called repeatedly; the destructor calls it as well. sessionId_ is left alone, so after
// closing request() still frames a command and the refusal comes from _send() or stub().
void PtslClient::close() {
    if (closed_)
        return;
    closed_ = true;
    // Dropping the stub and our reference ends the channel once no call holds it; calls still
    // running finish on their own and nobody reads their answers.
    _client.reset();
    _channel.reset();
}

::ptsl::PTSL::Stub& PtslClient::stub() {
    // _client is null once the client is closed, so this test has to come before the dereference.
    if (closed_)
        throw PtslError(ptslClosed);
    return *_client;
}

::ptsl::Request PtslClient::request(::ptsl::CommandId command,
                                    const std::optional<OrderedJson>& body) const {
    // connect() frames its own two requests by hand because this check would reject them: the id
    // is stored only when the handshake is complete. The version fields below come from release_,
    // which the same handshake sets.
    if (!sessionId_)
        throw PtslError(ptslNotConnected);
    ::ptsl::Request request;
    request.mutable_header()->set_command(command);
    request.mutable_header()->set_version(release_.year);
    request.mutable_header()->set_version_minor(release_.month);
    request.mutable_header()->set_version_revision(release_.revision);
    request.mutable_header()->set_session_id(*sessionId_);
    // Without a body the field stays unset, which differs from sending an empty JSON object; cut()
    // and paste() rely on this.
    if (body)
        request.set_request_body_json(body->dump());
    return request;
}

// Gives back whatever response arrives, even one whose header reports a failed command; judging
// that is left to the caller. What it raises itself is a closed client, a missing Qt application,
// a time-out, or a gRPC status other than OK.
QCoro::Task<::ptsl::Response> PtslClient::_send(::ptsl::Request request, seconds limit) {
    if (closed_)
        throw PtslError(ptslClosed);
    if (!detail::watchApplication())
        throw std::logic_error("PTSL calls need a running Qt application");

    // Read before the request is moved into the call, since the time-out message needs it
    // afterwards.
    const ::ptsl::CommandId command = request.header().command();
    // Shared between this coroutine and gRPC's callback. After a time-out the coroutine's frame
    // goes away while gRPC may still write to the response, so the buffers cannot live in the
    // frame.
    auto call = std::make_shared<detail::PtslCall>();
    call->request = std::move(request);
    detail::PtslCallNotifier notifier;
    // The notifier is local to this coroutine. The QPointer turns null when it is destroyed, so a
    // late completion finds no waiter instead of a dangling pointer.
    call->waiter = &notifier;

    // The race: whichever settles first decides; the loser finds the decision made.
    enum class Outcome { pending, answered, timedOut };
    Outcome outcome = Outcome::pending;
    QTimer timer;
    timer.setSingleShot(true);
    // The lambdas refer to locals of the coroutine. Giving the notifier as context ends both
    // connections with it, and `timer`, declared after `outcome` and `notifier`, is destroyed
    // before either.
    QObject::connect(&timer, &QTimer::timeout, &notifier, [&outcome, &notifier] {
        if (outcome == Outcome::pending) {
            outcome = Outcome::timedOut;
            Q_EMIT notifier.finished();
        }
    });
    QObject::connect(&notifier, &detail::PtslCallNotifier::answered, &notifier,
                     [&outcome, &notifier] {
                         if (outcome == Outcome::pending) {
                             outcome = Outcome::answered;
                             Q_EMIT notifier.finished();
                         }
                     });

    // The callback hands its reference to the call over to the client's thread, so the call
    // and its context are destroyed there, after gRPC is done with them (or, once the
    // application is going, on gRPC's thread as the callback ends).
    detail::PtslCall& started = *call;
    // These pointers must stay valid until the callback has run; the reference captured by the
    // lambda keeps the call alive that long, whether or not anyone still waits.
    _client->async()->SendGrpcRequest(&started.context, &started.request, &started.response,
                                      [call](grpc::Status status) mutable {
                                          // The status has to be written before the release store
                                          // below, because the waiting thread does its acquire
                                          // load first and then reads the status.
                                          call->status = std::move(status);
                                          call->settled.store(true, std::memory_order_release);
                                          detail::postToApplication([call = std::move(call)] {
                                              (void)call->settled.load(std::memory_order_acquire);
                                              call->answered = true;
                                              if (call->waiter)
                                                  Q_EMIT call->waiter->answered();
                                          });
                                      });
    // gRPC runs callbacks on a process-wide queue that lives while some channel that used it
    // lives; this gRPC release crashes when that queue is torn down and made again, as a
    // reconnection (closing one client, making the next) would do. The first channel that
    // started a call is kept for the life of the process so the queue never goes. It is never
    // destroyed either: tearing the queue down while the process exits frees its memory twice
    // on the queue's own thread, so the exit leaves it to the system.
    static const auto* const callbackQueueKeeper = new std::shared_ptr<grpc::Channel>(_channel);
    (void)callbackQueueKeeper;
    // The limit is kept by this timer and is not set as a deadline on the context. A time-out
    // therefore ends the waiting only: the call is not cancelled, and Pro Tools may still carry
    // the command out.
    timer.start(realWait(limit));

    // The completion is posted to the event loop, so it cannot be delivered between starting the
    // call and suspending here, and the signal is not missed. Nothing below touches a member of
    // the client, so a close() during the wait does not disturb it.
    co_await qCoro(&notifier, &detail::PtslCallNotifier::finished);
    timer.stop();
    // Detaches the notifier before the frame ends; a completion that is still on its way then has
    // nobody to tell.
    call->waiter = nullptr;
    if (outcome == Outcome::timedOut)
        throw PtslTimeout(ptslTimeoutMessage(limit, command));
    (void)call->settled.load(std::memory_order_acquire);
    if (!call->status.ok())
        throw PtslRpcError(static_cast<int>(call->status.error_code()),
                           call->status.error_message());
    co_return std::move(call->response);
}

// Registers, asks for the release, and stores the session id last, so a handshake that fails after
// registration leaves the client unconnected. Both requests carry ptslVersion because the release
// that answers is not known yet.
QCoro::Task<void> PtslClient::connect() {
    ::ptsl::Request request;
    request.mutable_header()->set_command(::ptsl::RegisterConnection);
    request.mutable_header()->set_version(ptslVersion);
    request.set_request_body_json(ptslRegistrationBody);
    const ::ptsl::Response response = co_await _send(std::move(request));
    throwIfFailed(response, ::ptsl::RegisterConnection);
    const std::optional<std::string> id = readSessionId(response.response_body_json());
    // The previous id is dropped before the new one is looked at. A reply without an id then ends
    // connect() without an exception, and the next request() reports that the client is not
    // connected.
    sessionId_.reset();
    if (!id)
        co_return;

    // Which release answers decides whether the forms we send exist there at all.
    ::ptsl::Request ask;
    ask.mutable_header()->set_command(::ptsl::GetPTSLVersion);
    ask.mutable_header()->set_version(ptslVersion);
    // The id goes in by hand, as sessionId_ is still empty at this point.
    ask.mutable_header()->set_session_id(*id);
    const ::ptsl::Response answer = co_await _send(std::move(ask));
    // A refused command, an unreadable reply and a release that is too old all end up as text here
    // and leave as one PtslError. The _send() above is outside the try block, so time-outs and
    // gRPC errors keep their own types.
    std::string refusal;
    try {
        throwIfFailed(answer, ::ptsl::GetPTSLVersion);
        const OrderedJson reply = parseReplyObject(answer.response_body_json());
        const auto peer = releaseOfVersionReply(reply);
        // A reply from which no release can be read is treated like one that is too old. release_
        // changes only when the peer is accepted.
        if (!peer || *peer < ptslOldestRelease)
            refusal = unsupportedReleaseMessage(reply);
        else
            release_ = headerRelease(*peer);
    } catch (const PtslCommandError& e) {
        refusal = std::string("Pro Tools did not say which PTSL version it speaks (") + e.what() +
                  "); this application speaks PTSL of Pro Tools " + ptslOldestRelease.text() +
                  " and later.";
    } catch (const nlohmann::json::exception& e) {
        refusal = std::string("Pro Tools answered GetPTSLVersion with no version (") + e.what() +
                  "); this application speaks PTSL of Pro Tools " + ptslOldestRelease.text() +
                  " and later.";
    }
    if (!refusal.empty())
        throw PtslError(refusal);
    log("[PTSL] connected to Pro Tools; requests written for " + release_.text());
    // From here on request() works. Setting this any earlier would let commands through with a
    // release that had not been accepted.
    sessionId_ = id;
}

// Returns the reply body as raw text, for callers that log it or read it their own way; query()
// adds the parsing. A failed command is raised before the body is handed out.
QCoro::Task<std::string> PtslClient::command(::ptsl::CommandId command,
                                             std::optional<OrderedJson> body, seconds limit) {
    const ::ptsl::Response response = co_await _send(request(command, body), limit);
    throwIfFailed(response, command);
    co_return response.response_body_json();
}

QCoro::Task<OrderedJson> PtslClient::query(::ptsl::CommandId command,
                                           std::optional<OrderedJson> body, seconds limit) {
    // The `this->` is needed because the parameter `command` hides the method of the same name.
    co_return parseReplyObject(co_await this->command(command, std::move(body), limit));
}

// ---------------------------------------------------------------------------------------------
// Session queries

QCoro::Task<bool> PtslClient::hostReadyCheck() {
    co_return ptsl_reply::hostReady(co_await query(::ptsl::HostReadyCheck));
}

QCoro::Task<std::string> PtslClient::_getSessionName() {
    co_return ptsl_reply::text(co_await query(::ptsl::GetSessionName), "session_name");
}

QCoro::Task<std::string> PtslClient::_getSessionPath() {
    co_return ptsl_reply::sessionPath(co_await query(::ptsl::GetSessionPath));
}

QCoro::Task<std::string> PtslClient::_getSessionSampleRate() {
    co_return ptsl_reply::text(co_await query(::ptsl::GetSessionSampleRate), "sample_rate");
}

QCoro::Task<std::string> PtslClient::_getSessionBitDepth() {
    co_return ptsl_reply::text(co_await query(::ptsl::GetSessionBitDepth), "current_setting");
}

// Four separate round trips, one after the other. If one fails the exception leaves and no partial
// object is returned, and a session switched in between could mix values of two sessions.
QCoro::Task<OrderedJson> PtslClient::getSessionInfo() {
    OrderedJson info = OrderedJson::object();
    info["session_name"] = co_await _getSessionName();
    info["session_path"] = co_await _getSessionPath();
    info["sample_rate"] = co_await _getSessionSampleRate();
    info["bit_depth"] = co_await _getSessionBitDepth();
    co_return info;
}

QCoro::Task<std::string> PtslClient::getSessionTimeCodeRate() {
    co_return ptsl_reply::timeCodeRate(co_await query(::ptsl::GetSessionTimeCodeRate));
}

QCoro::Task<std::string> PtslClient::getSessionAsText() {
    co_return ptsl_reply::text(co_await query(::ptsl::ExportSessionInfoAsText,
                                              ptsl_body::sessionText(), ptslSessionTextLimit),
                               "session_info");
}

// Collects a list that is answered in pages and returns the first reply together with the entries
// of all pages. With a page limit of 100 and a total of 250 it asks at offsets 0, 100 and 200, and
// stops when 250 entries are held.
QCoro::Task<std::pair<OrderedJson, std::vector<OrderedJson>>>
PtslClient::readPages(::ptsl::CommandId command, OrderedJson (*body)(int, int), const char* key,
                      seconds limit) {
    // At least 1, because the limit is also a divisor in the page count check below.
    const int pageLimit = std::max(1, options_.pageLimit);
    OrderedJson first;
    std::vector<OrderedJson> entries;
    for (int page = 0;; ++page) {
        // The offset counts the entries received and not page times limit, so a page shorter than
        // asked for leaves no gap: after 100 and then 60 entries the next request starts at 160.
        const int offset = static_cast<int>(entries.size());
        OrderedJson reply = co_await query(command, body(pageLimit, offset), limit);
        const auto list = reply.find(key);
        const std::size_t before = entries.size();
        if (list != reply.end() && list->is_array())
            entries.insert(entries.end(), list->begin(), list->end());
        // Must be read before the first reply is moved away on the next step.
        const auto total = ptsl_reply::paginationTotal(reply);
        if (page == 0)
            first = std::move(reply);
        // A reply without a total is taken as the complete list, and a negative total counts as 0,
        // so both end after this page. Otherwise, with a total of 250 and a limit of 100, the
        // guard below allows page indexes up to 250 / 100 + 1 = 3 and gives up at index 4.
        if (!total ||
            entries.size() >= static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0)))
            break;
        // A page that brings nothing, or more pages than the total allows, would never end.
        if (entries.size() == before || page > *total / pageLimit + 1 ||
            entries.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw PtslError("PTSL " + ptslCommandName(command) + " stopped paging at " +
                            std::to_string(entries.size()) + " of " + std::to_string(*total) +
                            " entries");
    }
    co_return std::pair{std::move(first), std::move(entries)};
}

QCoro::Task<OrderedJson> PtslClient::getAllTracks() {
    auto [reply, tracks] = co_await readPages(::ptsl::GetTrackList, &ptsl_body::trackList,
                                              "track_list", ptslDefaultLimit);
    // The pagination block describes the first page only. It is removed and the list replaced by
    // the joined one, so callers see one reply with every track and the other fields of page one.
    reply.erase("pagination_response");
    reply["track_list"] = OrderedJson(std::move(tracks));
    co_return reply;
}

QCoro::Task<std::vector<OrderedJson>> PtslClient::getClipList() {
    auto pages =
        co_await readPages(::ptsl::CId_GetClipList, &ptsl_body::clipList, "clips", ptslLongLimit);
    // The joined entries are wrapped as a single reply again, which lets the reader for an unpaged
    // clip list handle them.
    co_return ptsl_reply::clipList(OrderedJson{{"clips", std::move(pages.second)}});
}

QCoro::Task<OrderedJson> PtslClient::getTimelineSelection() {
    OrderedJson reply =
        co_await query(::ptsl::GetTimelineSelection, ptsl_body::timelineSelectionQuery());
    log(reply.dump());
    co_return reply;
}

// ---------------------------------------------------------------------------------------------
// Selection and editing

namespace {

// The reply is read before the error rule; but a refusal whose body does not parse still
// reaches the caller as Pro Tools' report, not as a parse error that would hide it.
OrderedJson readThenCheck(const ::ptsl::Response& response, ::ptsl::CommandId sent) {
    OrderedJson reply;
    // Three outcomes: a readable body goes on to the status check below; an unreadable one with a
    // failed status raises the command's error; an unreadable one with a good status raises the
    // parse error again.
    try {
        reply = parseReplyObject(response.response_body_json());
    } catch (const nlohmann::json::exception&) {
        throwIfFailed(response, sent);
        throw;
    }
    throwIfFailed(response, sent);
    return reply;
}

} // namespace

// Does not go through command(), which checks the status first and returns only text. The parsed
// reply matters to scrollToTrack(), which takes the track's index from it.
QCoro::Task<OrderedJson> PtslClient::selectTrack(std::string trackName) {
    std::vector<std::string> names{std::move(trackName)};
    ::ptsl::Request framed = request(::ptsl::SelectTracksByName, ptsl_body::selectTracks(names));
    const ::ptsl::Response response = co_await _send(std::move(framed));
    co_return readThenCheck(response, ::ptsl::SelectTracksByName);
}

QCoro::Task<void> PtslClient::selectTracks(std::vector<std::string> trackNames) {
    co_await command(::ptsl::SelectTracksByName, ptsl_body::selectTracks(trackNames));
}

// The track itself is selected first, and an error there stops the method before the clip command
// is sent.
QCoro::Task<void> PtslClient::selectAllClipsOnTrack(std::string trackName) {
    co_await selectTrack(trackName);
    log("selecting all clips on track " + trackName);
    const std::string reply = co_await command(::ptsl::SelectAllClipsOnTrack,
                                               ptsl_body::selectAllClipsOnTrack(trackName));
    log("response: " + reply);
}

// The reference is used only while the body is being built; command() takes that body by value, so
// the wait does not depend on the caller's object.
QCoro::Task<void> PtslClient::setTimelinetoSelection(OrderedJson& selection) {
    co_await command(::ptsl::SetTimelineSelection, ptsl_body::rewriteRollFlags(selection));
}

QCoro::Task<void> PtslClient::cut() {
    co_await command(::ptsl::Cut, std::nullopt);
}

QCoro::Task<void> PtslClient::paste() {
    co_await command(::ptsl::Paste, std::nullopt);
}

QCoro::Task<void> PtslClient::spotPost(std::int64_t position) {
    log(co_await command(::ptsl::Spot, ptsl_body::spot(position)));
}

QCoro::Task<void> PtslClient::spotClipById(std::string clipId, std::string trackName,
                                           std::int64_t position) {
    co_await command(::ptsl::CId_SpotClipsByID,
                     ptsl_body::spotClipById(clipId, trackName, position));
}

// ---------------------------------------------------------------------------------------------
// Tracks and markers

QCoro::Task<void> PtslClient::createNewTrack(std::string name, int channels) {
    co_await command(::ptsl::CreateNewTracks, ptsl_body::newTrack(name, channels));
}

QCoro::Task<void> PtslClient::createNewTrackAbove(std::string name, int channels,
                                                  std::string before) {
    co_await command(::ptsl::CreateNewTracks, ptsl_body::newTrackAbove(name, channels, before));
}

QCoro::Task<void> PtslClient::createNewBasicFolder(std::string referenceTrack, bool before) {
    co_await command(::ptsl::CreateNewTracks, ptsl_body::newBasicFolder(referenceTrack, before));
}

// An empty selection is sent first, so the folder is not created while earlier tracks are still
// selected.
QCoro::Task<void> PtslClient::createNewBackupFolder() {
    co_await selectTracks(std::vector<std::string>{});
    co_await command(::ptsl::CreateNewTracks, ptsl_body::newBackupFolder());
}

// A refused command raises an exception; the bool comes from the content of a reply that was
// accepted. Callers have to handle both.
QCoro::Task<bool> PtslClient::renameTargetTrack(std::string currentName, std::string newName) {
    co_return ptsl_reply::renamed(
        co_await command(::ptsl::RenameTargetTrack, ptsl_body::renameTrack(currentName, newName)));
}

QCoro::Task<void> PtslClient::createMemoryLocationAt(std::string name, std::string start) {
    // Built once, so the logged body is exactly the one sent; the dump has to happen before the
    // body is moved.
    OrderedJson body = ptsl_body::memoryLocation(name, start);
    log("createMemoryLocationAt: sending CreateMemoryLocation with body: " + body.dump());
    const std::string reply = co_await command(::ptsl::CreateMemoryLocation, std::move(body));
    log("createMemoryLocationAt: response: " + reply);
}

// ---------------------------------------------------------------------------------------------
// Sessions

QCoro::Task<void> PtslClient::openSession(std::string path) {
    // Opening a session gets the long limit instead of the default one, as does creating one
    // below.
    co_await command(::ptsl::OpenSession, ptsl_body::openSession(path), ptslLongLimit);
}

QCoro::Task<void> PtslClient::createSession(std::string name, std::string folder) {
    co_await command(::ptsl::CreateSession, ptsl_body::createSession(name, folder), ptslLongLimit);
}

QCoro::Task<void> PtslClient::createSessionFromTemplate(std::string name, std::string templateName,
                                                        std::string templateGroup,
                                                        std::string folder) {
    co_await command(
        ::ptsl::CreateSession,
        ptsl_body::createSessionFromTemplate(name, templateName, templateGroup, folder),
        ptslLongLimit);
}

QCoro::Task<void> PtslClient::closeSession() {
    log("close response: " + co_await command(::ptsl::CloseSession, ptsl_body::closeSession()));
}

// ---------------------------------------------------------------------------------------------
// Track moves through the user interface

namespace {

constexpr seconds moveScriptLimit{30};
constexpr seconds scrollScriptLimit{15};
constexpr milliseconds afterScrollWait{1000};
// moveTrack() finds its folder again by this name alone, so it must match the name that
// ptsl_body::newBasicFolder gives the folder.
constexpr auto temporaryFolder = "??";

// The hook lets a caller replace the real sleep, for instance to run without delays.
QCoro::Task<void> pauseFor(const PtslClient::ScriptedUi& scripted, milliseconds wait) {
    if (scripted.pause)
        co_await scripted.pause(wait);
    else
        co_await QCoro::sleepFor(wait);
}

// A missing automation is a mistake of the caller, hence logic_error. Callers ask for it before
// their first command, so nothing in the session has changed when it is raised.
UiAutomation& automationOf(const PtslClient::ScriptedUi& scripted) {
    if (!scripted.ui)
        throw std::logic_error("Track moves need a user-interface automation");
    return *scripted.ui;
}

// The position (from 1) of the first track a selection reply lists; 0 when it names none.
int firstListedIndex(const OrderedJson& reply) {
    // Every unexpected shape gives 0 instead of an exception: no list, an empty one, an entry that
    // is no object, or an index that is no integer. {"track_list": [{"index": 7}]} gives 7.
    auto list = reply.find("track_list");
    if (list == reply.end() || !list->is_array() || list->empty() || !list->front().is_object())
        return 0;
    auto index = list->front().find("index");
    return index != list->front().end() && index->is_number_integer() ? index->get<int>() : 0;
}

} // namespace

// Selects the track as a side effect, because its position comes from the selection reply. A
// caller that needs a different selection has to make it afterwards. The script's exit code is not
// examined here.
QCoro::Task<void> PtslClient::scrollToTrack(std::string trackName, ScriptedUi scripted) {
    if (!sessionId_)
        throw PtslError(ptslNotConnected);
    UiAutomation& ui = automationOf(scripted);
    const int index = firstListedIndex(co_await selectTrack(trackName));
    AppleScript script = scrollToTrackScript(trackName, index);
    co_await ui.runAppleScript(std::move(script.text), std::move(script.arguments),
                               scrollScriptLimit);
}

// Creates a temporary folder beside the anchor, runs two menu scripts on the group, and deletes
// the folder when the track list shows it empty. Selection and scrolling change along the way.
QCoro::Task<void> PtslClient::moveTrack(bool moveAbove, std::string anchor,
                                        std::vector<std::string> group, ScriptedUi scripted) {
    if (!sessionId_)
        throw PtslError(ptslNotConnected);
    UiAutomation& ui = automationOf(scripted);
    // Tested before the folder is created, so an empty group leaves the session as it was.
    if (group.empty())
        co_return;
    const std::string clicked = group.front();
    co_await createNewBasicFolder(anchor, moveAbove);
    // Both rounds repeat the whole preparation: scrollToTrack() leaves only the clicked track
    // selected, so the group has to be selected again after it, and the pause comes before the
    // click.
    for (auto* build : {&moveTrackScript1, &moveTrackScript2}) {
        co_await scrollToTrack(clicked, scripted);
        co_await pauseFor(scripted, afterScrollWait);
        co_await selectTracks(group);
        AppleScript script = (*build)(clicked, scripted.clickPath);
        const ScriptRun run = co_await ui.runAppleScript(
            std::move(script.text), std::move(script.arguments), moveScriptLimit);
        // A failed script is logged and the run goes on. Whether tracks were left behind is
        // decided from the track list below, not from exit codes.
        if (run.exitCode != 0)
            log("[Reorder] context-menu move of \"" + clicked + "\" failed (exit " +
                std::to_string(run.exitCode) + "): " + run.error);
    }

    // Deleting a folder deletes what it holds: a folder that a failed move left tracks in
    // stays, and so does a track "??" that is no folder.
    const OrderedJson reply = co_await getAllTracks();
    // The loop reads the whole list without stopping early, since the folder and the tracks inside
    // it are separate entries and one track inside is enough to keep it.
    bool listed = false, holds = false, folder = false;
    if (auto list = reply.find("track_list"); list != reply.end() && list->is_array()) {
        for (const auto& t : *list) {
            if (!t.is_object())
                continue;
            // The null default lets a missing or non-text name compare unequal; asking for a
            // std::string directly would throw on a value of another type.
            if (t.value("name", OrderedJson()) == temporaryFolder) {
                listed = true;
                const OrderedJson type = t.value("type", OrderedJson());
                folder = type.is_string() && isFolderTrackType(type.get<std::string>());
            }
            if (t.value("parent_folder_name", OrderedJson()) == temporaryFolder)
                holds = true;
        }
    }
    // With no such entry there is nothing left to delete, and the move ends normally.
    if (!listed)
        co_return;
    if (!folder)
        throw std::runtime_error(std::string("The track \"") + temporaryFolder +
                                 "\" is no folder; it is left in the session");
    if (holds)
        throw std::runtime_error(std::string("The temporary folder \"") + temporaryFolder +
                                 "\" still holds tracks; it is left in the session");
    // deleteTrack() is given no name, so the folder has to be selected right before it.
    co_await selectTrack(temporaryFolder);
    co_await ui.deleteTrack();
}

// ---------------------------------------------------------------------------------------------
// Session import

namespace detail {

namespace {

// `app` is read and written only under the mutex. Null means that there is no application or that
// it is going away.
struct ApplicationGate {
    std::mutex mutex;
    QCoreApplication* app = nullptr;
};

// Never destroyed: gRPC's threads may still finish calls while the program exits.
ApplicationGate& applicationGate() {
    static auto* const gate = new ApplicationGate;
    return *gate;
}

// Runs inside the application's destructor. Waiting for the mutex lets a thread that is just
// posting finish while the object still exists; later posts see null and are dropped.
void forgetApplication() {
    ApplicationGate& gate = applicationGate();
    const std::lock_guard lock(gate.mutex);
    gate.app = nullptr;
}

} // namespace

bool watchApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    ApplicationGate& gate = applicationGate();
    const std::lock_guard lock(gate.mutex);
    // forgetApplication() resets the pointer, so a later application registers again even if it is
    // created at the same address.
    if (gate.app != app) {
        gate.app = app;
        // Run first in the application's destructor, while it still takes events; one
        // registration per application object.
        qAddPostRoutine(forgetApplication);
    }
    return true;
}

// The lock is held across the post so that the application cannot be destroyed between the test
// and the call. The queued connection returns without running `step`, so the step never executes
// under this lock.
void postToApplication(std::function<void()> step) {
    ApplicationGate& gate = applicationGate();
    const std::lock_guard lock(gate.mutex);
    if (gate.app)
        QMetaObject::invokeMethod(gate.app, std::move(step), Qt::QueuedConnection);
}

std::shared_ptr<PtslStream> PtslStream::start(::ptsl::PTSL::Stub& stub, ::ptsl::Request request) {
    std::shared_ptr<PtslStream> stream(new PtslStream(std::move(request)));
    // The stream owns itself while gRPC can still call it. This must be set before StartCall(),
    // because callbacks may arrive as soon as the call begins.
    stream->self_ = stream;
    stub.async()->SendGrpcStreamingRequest(&stream->context_, &stream->request_, stream.get());
    // The first read is registered before StartCall() so that it is already waiting when the first
    // answer comes.
    stream->StartRead(&stream->incoming_);
    stream->StartCall();
    return stream;
}

// `keep` holds the stream until the step has run. The wake follows the step, so the waiter sees
// the changed state when it resumes.
void PtslStream::post(std::shared_ptr<PtslStream> keep, std::function<void(PtslStream&)> step) {
    postToApplication([keep = std::move(keep), step = std::move(step)] {
        step(*keep);
        keep->wake();
    });
}

void PtslStream::OnReadDone(bool ok) {
    if (!ok)
        return; // the stream is over; OnDone brings its status
    // The answer is copied into the lambda before the next StartRead() reuses `incoming_`. Only
    // one read is outstanding at a time, so answers are posted in the order they arrived.
    post(self_, [answer = incoming_](PtslStream& stream) { stream.answers.push_back(answer); });
    StartRead(&incoming_);
}

void PtslStream::OnDone(const grpc::Status& status) {
    // The last callback: from here on only the client's thread holds the stream.
    post(std::move(self_), [status](PtslStream& stream) {
        stream.ended = true;
        stream.ending = status;
    });
}

} // namespace detail

namespace {

// How the streaming attempt ended when it did not fail.
struct StreamedImport {
    std::optional<::ptsl::Response> last; // none: the stream ended without any answer
    bool terminal = false;                // `last` carries a final status
};

// Listens until a final status, the end of the stream, or silence for `inactivityWait`. A stream
// that ends with OK returns even when its last status was not final; any other ending raises
// PtslRpcError, and silence raises PtslTimeout.
QCoro::Task<StreamedImport> streamImport(::ptsl::PTSL::Stub& stub, ::ptsl::Request request,
                                         milliseconds inactivityWait,
                                         std::function<void(const std::string&)> log) {
    if (!detail::watchApplication())
        throw std::logic_error("PTSL calls need a running Qt application");
    auto stream = detail::PtslStream::start(stub, std::move(request));
    detail::PtslStreamNotifier notifier;
    stream->waiter = &notifier;
    bool inactive = false;
    QTimer inactivity;
    inactivity.setSingleShot(true);
    QObject::connect(&inactivity, &QTimer::timeout, &notifier, [&inactive, &stream] {
        inactive = true;
        stream->wake();
    });
    inactivity.start(inactivityWait);

    StreamedImport result;
    for (;;) {
        // Answers are drained before `ended` is looked at, because several answers and the end may
        // have been queued by the time the coroutine resumes.
        while (!stream->answers.empty()) {
            ::ptsl::Response answer = std::move(stream->answers.front());
            stream->answers.pop_front();
            // Each answer restarts the wait, even one that repeats the previous status. The limit
            // bounds silence, not the length of the import.
            inactivity.start(inactivityWait);
            const ::ptsl::TaskStatus status = answer.header().status();
            const std::string progress = std::to_string(answer.header().progress());
            // The dialogs are answered by whoever watches the user interface, not from here.
            if (status == ::ptsl::WaitingForUserInput)
                log("[PTSL] Import waiting for user input (progress " + progress +
                    "%) \u2014 continuing to listen.");
            else
                log("[PTSL] Import status " + ptslStatusName(status) + " (progress " + progress +
                    "%).");
            result.last = std::move(answer);
            if (isTerminalImportStatus(status)) {
                // The notifier is a local about to be destroyed, so it is detached before the
                // return; the stream lives on until gRPC reports its end.
                stream->waiter = nullptr;
                stream->cancel();
                result.terminal = true;
                co_return result;
            }
        }
        if (stream->ended) {
            stream->waiter = nullptr;
            if (!stream->ending.ok())
                throw PtslRpcError(static_cast<int>(stream->ending.error_code()),
                                   stream->ending.error_message());
            co_return result;
        }
        // Tested last, so a final status or an end that is already queued wins over a timer that
        // fired at the same moment.
        if (inactive) {
            stream->waiter = nullptr;
            stream->cancel();
            throw PtslTimeout(ptslImportInactiveMessage);
        }
        // Armed directly before suspending. Answers, end and timer are all delivered on this
        // thread, so none of them can slip in between the tests above and the wait.
        stream->armed = true;
        co_await qCoro(&notifier, &detail::PtslStreamNotifier::changed);
    }
}

} // namespace

// The outcome of the stream picks the route: a final status is turned into the result, a non-final
// one is an error, and a stream that failed or gave no answer leads to a unary call, which may in
// turn hand over to followImportTask().
QCoro::Task<OrderedJson> PtslClient::importSessionData(std::string matchOptions,
                                                       std::string sessionPath,
                                                       PtslImportOptions options) {
    const OrderedJson body = ptsl_body::importSession(matchOptions, sessionPath, options);
    // Every attempt sends a request of its own with the same content.
    ::ptsl::Request framed = request(::ptsl::Import, body);

    StreamedImport streamed;
    std::string unavailable;
    try {
        streamed = co_await streamImport(stub(), framed, realWait(ptslImportInactivityLimit),
                                         [this](const std::string& line) { log(line); });
    } catch (const PtslTimeout&) {
        throw; // a silent Pro Tools is not asked again
    } catch (const std::exception& e) {
        unavailable = e.what();
    }
    // The second test also covers an exception whose text is empty: `streamed` was never assigned
    // then, so `last` is unset and the fallback still happens.
    if (!unavailable.empty() || !streamed.last) {
        if (!unavailable.empty())
            log("[PTSL] Import streaming unavailable (" + unavailable +
                "); falling back to unary sendGrpcRequest.");
        ::ptsl::Response answer = co_await _send(request(::ptsl::Import, body), ptslImportLimit);
        // No status on the wire is Queued: Pro Tools has taken the task, not done it.
        if (!isTerminalImportStatus(answer.header().status()))
            co_return co_await followImportTask(std::move(answer), std::move(sessionPath));
        co_return importResult(answer, sessionPath);
    }
    // A stream that stops before a final status has not told whether the import happened.
    if (!streamed.terminal)
        throw std::runtime_error(importFailureText(*streamed.last));
    co_return importResult(*streamed.last, sessionPath);
}

// Polls a queued import until its task reaches a final status. There is no limit on the total
// time, only on the time without a change.
QCoro::Task<OrderedJson> PtslClient::followImportTask(::ptsl::Response queued,
                                                      std::string sessionPath) {
    const std::string taskId = queued.header().task_id();
    // Without a task id there is nothing to ask about, so the answer is reported as a failed
    // import.
    if (taskId.empty())
        throw std::runtime_error(importFailureText(queued));
    log("[PTSL] Import answered " + ptslStatusName(queued.header().status()) + " as task " +
        taskId + "; following it with GetTaskStatus.");
    const milliseconds silence = realWait(ptslImportInactivityLimit);
    // The steady clock keeps a change of the system time from ending or stretching the wait.
    auto changed = std::chrono::steady_clock::now();
    std::string last;
    for (;;) {
        co_await QCoro::sleepFor(options_.taskPollInterval);
        const ::ptsl::Response answer =
            co_await _send(request(::ptsl::GetTaskStatus, ptsl_body::taskStatus(taskId)));
        const ::ptsl::TaskStatus header = answer.header().status();
        // The header tells how the status query itself went; the state of the import is in the
        // reply body, read below.
        if (header == ::ptsl::Failed || header == ::ptsl::FailedWithBadErrorResponse)
            throw std::runtime_error(importFailureText(answer));
        const OrderedJson reply = parseReplyObject(answer.response_body_json());
        const ::ptsl::TaskStatus status = taskStatusOf(reply.value("status", OrderedJson()));
        // The type is tested first because reading a text as an int would throw. A missing or
        // non-integer progress counts as 0.
        const int progress = reply.value("progress", OrderedJson(0)).is_number_integer()
                                 ? reply.value("progress", 0)
                                 : 0;
        const std::string seen = ptslStatusName(status) + " " + std::to_string(progress);
        // Status and progress are compared together, so going from 40 to 41 percent under the same
        // status counts as movement. `last` starts empty, so the first reply is logged and starts
        // the clock afresh.
        if (seen != last) {
            log("[PTSL] Import task status " + ptslStatusName(status) + " (progress " +
                std::to_string(progress) + "%).");
            last = seen;
            changed = std::chrono::steady_clock::now();
        }
        if (isTerminalImportStatus(status)) {
            ::ptsl::Response ended = answer;
            // The task's status is moved from the body into the header, giving importResult() a
            // response of the form that an import answered directly would have.
            ended.mutable_header()->set_status(status);
            ended.clear_response_body_json(); // the status reply is not the import's
            co_return importResult(ended, sessionPath);
        }
        if (std::chrono::steady_clock::now() - changed > silence)
            throw PtslTimeout("PTSL Import task " + taskId + " made no progress for 5 minutes");
    }
}

} // namespace mirelo
