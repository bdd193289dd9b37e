/*
 * Builds tracks and derives changed copies, leaving the source track as it was.
 */
#include "core/model/track.h"

namespace mirelo {

// The fallback for proToolsName_ reads the member name_, since the parameter has been moved from
// by then. This relies on name_ being declared before proToolsName_ in the class.
Track::Track(QString name, Category category, MediaType mediaType, int channelCount,
             TrackOptions options)
    : id_(options.id ? std::move(*options.id) : TrackId::generate()), name_(std::move(name)),
      proToolsName_(options.proToolsName ? std::move(*options.proToolsName) : name_),
      clips_(std::move(options.clips)), category_(category), mediaType_(mediaType),
      channelCount_(channelCount), channel_(std::move(options.channel)),
      sourceAafName_(std::move(options.sourceAafName)),
      stereoPairId_(std::move(options.stereoPairId)) {}

Track Track::copyWith(TrackChanges changes) const {
    Track copy = *this;
    if (changes.name)
        copy.name_ = std::move(*changes.name);
    if (changes.proToolsName)
        copy.proToolsName_ = std::move(*changes.proToolsName);
    if (changes.clips)
        copy.clips_ = std::move(*changes.clips);
    if (changes.category)
        copy.category_ = *changes.category;
    if (changes.channelCount)
        copy.channelCount_ = *changes.channelCount;
    // Moves the optional itself; an absent value means no change, so a copy cannot clear the name.
    if (changes.sourceAafName)
        copy.sourceAafName_ = std::move(changes.sourceAafName);
    return copy;
}

} // namespace mirelo
