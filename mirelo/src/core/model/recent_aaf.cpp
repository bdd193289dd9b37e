/*
 * Maintains the list of recently opened AAFs: adding an entry, dropping those whose file is gone,
 * labelling their dates and converting them to and from JSON. The list functions return new lists
 * and leave their input alone.
 */
#include "core/model/recent_aaf.h"

#include <array>
#include <limits>

namespace mirelo {
namespace {

std::optional<QDateTime> readLocalTime(const Json& value) {
    const auto text = readString(value);
    if (!text)
        return std::nullopt;
    // Text without an offset is taken as local time, which matches what recentTimestamp writes;
    // text with an offset is converted to local time below.
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toLocalTime();
}

} // namespace

QString recentTimestamp(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json RecentAaf::toJson() const {
    Json object = Json::object();
    object["filename"] = toJsonText(filename);
    object["filepath"] = toJsonText(filepath);
    object["lastOpenedAt"] = toJsonText(recentTimestamp(lastOpenedAt));
    object["trackCount"] = trackCount;
    return object;
}

std::optional<RecentAaf> RecentAaf::fromJson(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    // A missing key becomes a null value, so absent and null fields take the same path through the
    // readers.
    const auto field = [&json](const char* key) {
        const auto it = json.find(key);
        return it == json.end() ? Json() : *it;
    };
    auto filename = readString(field("filename"));
    auto filepath = readString(field("filepath"));
    auto lastOpenedAt = readLocalTime(field("lastOpenedAt"));
    const auto trackCount = readInteger(field("trackCount"));
    // The range is checked before the narrowing to int below: a count of 3000000000 rejects the
    // entry instead of wrapping.
    if (!filename || !filepath || !lastOpenedAt || !trackCount ||
        *trackCount < std::numeric_limits<int>::min() ||
        *trackCount > std::numeric_limits<int>::max())
        return std::nullopt;
    return RecentAaf{std::move(*filename), std::move(*filepath), *lastOpenedAt, int(*trackCount)};
}

QString RecentAaf::relativeDateLabel(const QDateTime& now) const {
    // Counts calendar days, not spans of 24 hours: opened at 23:50 and viewed at 00:10, a file is
    // from "Yesterday". Seven or more days back, or a date in the future, gives a label such as
    // "Mar 5". The date must be valid, as its month indexes the array.
    const QDate opened = lastOpenedAt.toLocalTime().date();
    const qint64 days = opened.daysTo(now.toLocalTime().date());
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days >= 2 && days <= 6)
        return QString::number(days) + QStringLiteral(" days ago");
    static constexpr std::array<const char*, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QLatin1String(months[size_t(opened.month() - 1)]) + u' ' + QString::number(opened.day());
}

QList<RecentAaf> dedupAndCap(const QList<RecentAaf>& list, const RecentAaf& entry) {
    // The new entry goes first and takes one of the maxRecentAafs places. An older entry with
    // exactly the same path is dropped, so reopening a file moves it to the front.
    QList<RecentAaf> next{entry};
    for (const RecentAaf& old : list) {
        if (next.size() == maxRecentAafs)
            break;
        if (old.filepath != entry.filepath)
            next.append(old);
    }
    return next;
}

QList<RecentAaf> pruneMissing(const QList<RecentAaf>& list,
                              const std::function<bool(const QString& path)>& exists) {
    QList<RecentAaf> kept;
    for (const RecentAaf& entry : list) {
        // An empty path is dropped without asking exists.
        if (!entry.filepath.isEmpty() && exists(entry.filepath))
            kept.append(entry);
    }
    return kept;
}

Json recentAafsJson(const QList<RecentAaf>& list) {
    Json array = Json::array();
    for (const RecentAaf& entry : list)
        array.push_back(entry.toJson());
    return array;
}

std::optional<QList<RecentAaf>> recentAafsFromJson(const Json& json, JsonNotes& notes) {
    if (!json.is_array())
        return std::nullopt;
    QList<RecentAaf> list;
    for (const auto& item : json) {
        // One unreadable item is noted and skipped while the rest are kept; only a value that is
        // no array fails as a whole.
        if (auto entry = RecentAaf::fromJson(item))
            list.append(std::move(*entry));
        else
            notes.wrongType(QStringLiteral("a recent AAF"));
    }
    return list;
}

} // namespace mirelo
