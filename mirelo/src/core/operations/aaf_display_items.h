#pragma once

#include "core/model/track.h"

#include <QList>
#include <QString>

#include <variant>

namespace mirelo {

// Rows of a project merged from several AAFs: a header before each block of tracks that
// came from one AAF.
struct AafHeaderItem {
    QString name;
    int blockIndex = 0;
};

struct AafTrackItem {
    Track track;
    qsizetype index = 0; // index in Project::tracks
};

using AafDisplayItem = std::variant<AafHeaderItem, AafTrackItem>;

QList<AafDisplayItem> buildAafDisplayItems(const QList<Track>& tracks);

// Whether both track indexes lie under the same AAF header (or both under none).
bool sameBlock(qsizetype indexA, qsizetype indexB, const QList<AafDisplayItem>& items);

} // namespace mirelo
