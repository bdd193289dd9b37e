// The recent AAFs of the starting page: one entry per analysed file, newest first, at most ten,
// never two of the same path.
#pragma once

#include "core/support/json_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace mirelo {

struct RecentAaf {
    QString filename;
    // Two entries with the same path are the same entry.
    QString filepath;
    // Local time; when its analysis last finished.
    QDateTime lastOpenedAt;
    int trackCount = 0;

    // An object with the keys filename, filepath, lastOpenedAt, trackCount in this order.
    Json toJson() const;
    // None when a key is missing or of another type, or the time does not read as ISO-8601.
    static std::optional<RecentAaf> fromJson(const Json& json);

    // "Today", "Yesterday", "N days ago" up to six days, else "Mon D" (also for a time later
    // than `now`), by the local calendar dates.
    QString relativeDateLabel(const QDateTime& now) const;

    friend bool operator==(const RecentAaf&, const RecentAaf&) = default;
};

inline constexpr qsizetype maxRecentAafs = 10;

// Local ISO-8601 without a zone: milliseconds always, microseconds only when not zero (a
// QDateTime holds none, so never).
QString recentTimestamp(const QDateTime& time);

// `entry` first, then the entries of another path in their order, at most ten.
QList<RecentAaf> dedupAndCap(const QList<RecentAaf>& list, const RecentAaf& entry);
// The entries whose path is not empty and names an existing file.
QList<RecentAaf> pruneMissing(const QList<RecentAaf>& list,
                              const std::function<bool(const QString& path)>& exists);

Json recentAafsJson(const QList<RecentAaf>& list);
// None when the JSON is not an array; elements that are not entries are skipped and noted, so
// one damaged entry costs only itself.
std::optional<QList<RecentAaf>> recentAafsFromJson(const Json& json, JsonNotes& notes);

} // namespace mirelo
