#pragma once

#include "core/model/categories.h"
#include "core/model/media_type.h"
#include "core/model/placed_clip.h"
#include "core/support/id.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

struct TrackOptions {
    std::optional<TrackId> id = std::nullopt;           // a new UUID when absent
    std::optional<QString> proToolsName = std::nullopt; // the name when absent
    QList<PlacedClip> clips = {};
    std::optional<QString> channel = std::nullopt;       // "left" or "right" of a stereo pair
    std::optional<QString> sourceAafName = std::nullopt; // set on projects merged from several AAFs
    std::optional<QString> stereoPairId =
        std::nullopt; // shared by the two tracks of a classified pair
};

// What a copy of a track may change; an absent field keeps the current value.
struct TrackChanges {
    std::optional<QString> name = std::nullopt;
    std::optional<QString> proToolsName = std::nullopt;
    std::optional<QList<PlacedClip>> clips = std::nullopt;
    std::optional<Category> category = std::nullopt;
    std::optional<int> channelCount = std::nullopt;
    std::optional<QString> sourceAafName = std::nullopt;
};

// A track of the project: an immutable value. Identity, media type and stereo hints stay
// the same in every copy.
class Track {
public:
    Track(QString name, Category category, MediaType mediaType, int channelCount,
          TrackOptions options = {});

    Track copyWith(TrackChanges changes) const;

    const TrackId& id() const { return id_; }
    const QString& name() const { return name_; }
    const QString& proToolsName() const { return proToolsName_; }
    // In ascending start order.
    const QList<PlacedClip>& clips() const { return clips_; }
    Category category() const { return category_; }
    MediaType mediaType() const { return mediaType_; }
    int channelCount() const { return channelCount_; }
    const std::optional<QString>& channel() const { return channel_; }
    const std::optional<QString>& sourceAafName() const { return sourceAafName_; }
    const std::optional<QString>& stereoPairId() const { return stereoPairId_; }

private:
    TrackId id_;
    QString name_;
    QString proToolsName_;
    QList<PlacedClip> clips_;
    Category category_;
    MediaType mediaType_;
    int channelCount_;
    std::optional<QString> channel_;
    std::optional<QString> sourceAafName_;
    std::optional<QString> stereoPairId_;
};

} // namespace mirelo
