/*
 * Answers waveform requests from a cache in memory and asks the host channel for the rest in one
 * call. fetchBatch numbers the items it sends and remembers which key each number stands for;
 * readReply turns the numbers of the reply back into keys and stores each waveform in the cache
 * and in the result. Items still without peaks afterwards get the default waveform in both places,
 * so the result has an entry for each request.
 */
#include "services/host/waveform_service.h"

#include "services/host/channel_registry.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <list>
#include <map>
#include <stdexcept>
#include <utility>

namespace mirelo {

// Insertion-ordered: the front is the entry stored or refreshed longest ago.
class WaveformService::Cache {
public:
    // The pointer leads into a list node. It stays valid while other keys are added, and ends when
    // this entry is replaced, pushed out or cleared.
    const QList<double>* find(const QString& key) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &(*it)->second;
    }

    void put(const QString& key, QList<double> peaks) {
        // A known key is taken out first and added again at the back, which makes it the newest.
        // The list entry goes before the index entry, because the index holds the iterator to it.
        if (auto it = index_.find(key); it != index_.end()) {
            entries_.erase(*it);
            index_.erase(it);
        }
        entries_.emplace_back(key, std::move(peaks));
        index_.insert(key, std::prev(entries_.end()));
        // One call adds at most one entry, so removing one is enough. The index is cleaned first,
        // while the front still holds its key.
        if (entries_.size() > static_cast<std::size_t>(WaveformService::cacheCapacity)) {
            index_.remove(entries_.front().first);
            entries_.pop_front();
        }
    }

    qsizetype size() const { return index_.size(); }
    void clear() {
        index_.clear();
        entries_.clear();
    }

private:
    using Entries = std::list<std::pair<QString, QList<double>>>;
    Entries entries_;
    // Holds the same keys as entries_, each with its place in the list. List iterators survive
    // changes to other entries, so they can be stored here.
    QHash<QString, Entries::iterator> index_;
};

namespace {

// Reads the reply of one call into the result; throws on a reply of the wrong shape, keeping
// what was read before.
void readReply(const channel::Value& reply, const std::map<std::int64_t, QString>& keys,
               WaveformService& service, WaveformMap& result) {
    // A null reply counts as no answer and not as a failure: nothing is printed, and the caller
    // fills in zeros.
    if (reply.isNull())
        return;
    if (!reply.isMap())
        throw std::runtime_error("the reply is not a map");
    for (const channel::MapEntry& entry : reply.asMap()) {
        if (!entry.key.isText())
            throw std::runtime_error("a reply key is not text");
        bool ok = false;
        // Keys are item numbers as text: "3" is the item sent with index 3. Text that is no
        // number, or a number that was not sent, is skipped without failing the rest.
        const qlonglong index = QString::fromStdString(entry.key.asText()).toLongLong(&ok);
        const auto key = ok ? keys.find(index) : keys.end();
        if (key == keys.end())
            continue;
        if (!entry.value.isList())
            throw std::runtime_error("the waveform of item " + entry.key.asText() +
                                     " is not a list");
        // The list is read to its end before it is stored, so a bad value in the middle never
        // leaves half a waveform in the cache.
        QList<double> peaks;
        peaks.reserve(static_cast<qsizetype>(entry.value.asList().size()));
        for (const channel::Value& v : entry.value.asList()) {
            if (v.isDouble())
                peaks.append(v.asDouble());
            else if (v.isInt())
                peaks.append(static_cast<double>(v.asInt()));
            else
                throw std::runtime_error("the waveform of item " + entry.key.asText() +
                                         " holds a value that is not a number");
        }
        // The cache gets its copy first, since the next line moves the list away.
        service.cachePut(key->second, peaks);
        result.set(key->second, std::move(peaks));
    }
}

} // namespace

QString doubleKeyText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero lies below the range for fixed notation and would come out with an exponent, so it is
    // written here. The two zeros give different texts and so different keys.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    char buffer[64];
    const double magnitude = std::fabs(value);
    // Without a precision, to_chars writes the shortest digits that read back exactly: 0.5 stays
    // 0.5, while 12 comes out as 12 and gets its ".0" below. The range keeps the fixed form well
    // within the buffer.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        return text;
    }
    // 1e-07 from the library reads 1e-7 here; 1e+21 keeps its sign.
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    // The exponent has a sign and at least two digits, so e + 2 is its first digit. Stopping
    // before the last character leaves one digit in place.
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    qsizetype digits = e + 2;
    while (digits < text.size() - 1 && text[digits] == QLatin1Char('0'))
        text.remove(digits, 1);
    return text;
}

QString WaveformService::batchCacheKey(const QString& path, std::optional<double> startTime,
                                       std::optional<double> endTime) {
    if (!startTime && !endTime)
        return path;
    // "a.wav" from 1.5 with no end becomes "a.wav:1.5-null".
    const auto part = [](std::optional<double> t) {
        return t ? doubleKeyText(*t) : QStringLiteral("null");
    };
    return path + QLatin1Char(':') + part(startTime) + QLatin1Char('-') + part(endTime);
}

WaveformService::WaveformService(host::ChannelRegistry& channels)
    : channels_(channels), cache_(std::make_unique<Cache>()) {}

WaveformService::~WaveformService() = default;

const QList<double>* WaveformService::cached(const QString& key) const {
    return cache_->find(key);
}

void WaveformService::cachePut(const QString& key, QList<double> peaks) {
    cache_->put(key, std::move(peaks));
}

qsizetype WaveformService::cacheSize() const {
    return cache_->size();
}

void WaveformService::clearCache() {
    cache_->clear();
}

const QList<double>& WaveformService::defaultWaveform() {
    static const QList<double> zeros(defaultWaveformPoints, 0.0);
    return zeros;
}

QCoro::Task<WaveformMap> WaveformService::fetchBatch(QList<WaveformRequest> requests,
                                                     PrintFn print) {
    WaveformMap result;
    channel::List items;
    std::map<std::int64_t, QString> keys;
    for (const WaveformRequest& request : requests) {
        QString key = batchCacheKey(request.path, request.startTime, request.endTime);
        // A hit is copied into the result at once and uses up no item number.
        if (const QList<double>* peaks = cached(key)) {
            result.set(key, *peaks);
            continue;
        }
        // The number is the position in items: with the first of three requests cached, the other
        // two are sent as 0 and 1. Equal requests get numbers of their own that lead to the same
        // key.
        const auto index = static_cast<std::int64_t>(items.size());
        channel::Map item{{"path", request.path.toStdString()},
                          {"numPoints", request.numPoints},
                          {"index", index}};
        if (request.startTime)
            item.push_back({"startTime", *request.startTime});
        if (request.endTime)
            item.push_back({"endTime", *request.endTime});
        items.emplace_back(std::move(item));
        keys.emplace(index, std::move(key));
    }
    // With nothing left to ask, the channel is not called.
    if (items.empty())
        co_return result;

    channel::Map arguments{{"items", std::move(items)}};
    const channel::Reply reply = co_await channels_.invokeMethod(
        QString::fromLatin1(channelName), QStringLiteral("extractBatch"), std::move(arguments));
    QString failure;
    if (const auto* success = std::get_if<channel::Success>(&reply)) {
        try {
            // A reply that turns out malformed halfway keeps the waveforms read before that point,
            // since they are already in result.
            readReply(success->value, keys, *this, result);
        } catch (const std::exception& e) {
            failure = QString::fromStdString(e.what());
        }
    } else {
        failure = host::describeFailure(reply);
    }
    if (!failure.isEmpty())
        print(QStringLiteral("  - Batch waveform extraction failed: ") + failure);

    // Runs after a failed call too. As the zeros are cached, the same key is not asked for again
    // until its entry is pushed out or the cache is cleared.
    for (const auto& [index, key] : keys) {
        if (!result.contains(key)) {
            cachePut(key, defaultWaveform());
            result.set(key, defaultWaveform());
        }
    }
    co_return result;
}

} // namespace mirelo
