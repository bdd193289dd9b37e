#pragma once

#include "core/model/categories.h"
#include "core/model/project.h"
#include "core/support/id.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace mirelo {

template <class Tag> void PrintTo(const Id<Tag>& id, std::ostream* os) {
    *os << "Id(" << id.text().toStdString() << ')';
}

namespace testing_support {

// The tracks' names, in order.
inline QStringList trackNames(const QList<Track>& tracks) {
    QStringList names;
    for (const Track& track : tracks)
        names.append(track.name());
    return names;
}

// The tag ids of sub-categories, in order.
inline QStringList tagIds(const std::vector<SubCategory>& entries) {
    QStringList ids;
    for (const auto& entry : entries)
        ids.append(entry.tagId);
    return ids;
}

// Writes `bytes` to `path`, making its folder first; false, with a test failure, when it cannot.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    EXPECT_TRUE(written) << path.toStdString();
    return written;
}

// The whole file at `path`; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a small file named `name` into `dir`; its path.
inline QString writeTestFile(const QTemporaryDir& dir, const QString& name,
                             const QByteArray& content = "AAF") {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    return path;
}

// Builds small projects: clips go into one shared map, tracks list placed clips by start.
class ProjectBuilder {
public:
    std::shared_ptr<Clip> clip(const QString& name, int channels = 1,
                               std::optional<QString> subcategory = std::nullopt) {
        ClipOptions options;
        options.subcategory = std::move(subcategory);
        auto made = std::make_shared<Clip>(QStringLiteral("/audio/") + name + ".wav", name, 1000,
                                           MediaType::audio, channels, std::move(options));
        clips_.insert(made->id(), made);
        return made;
    }

    // Places the clips in the given order with the given starts.
    Track& track(const QString& name, Category category,
                 std::initializer_list<std::pair<std::shared_ptr<Clip>, Samples>> placed = {},
                 int channels = 1, TrackOptions options = {}) {
        for (const auto& [clip, start] : placed)
            options.clips.append(PlacedClip{clip->id(), start});
        tracks_.append(Track(name, category, MediaType::audio, channels, std::move(options)));
        return tracks_.back();
    }

    Project build() const {
        ProjectFields fields;
        fields.name = QStringLiteral("Test");
        fields.clips = clips_;
        fields.tracks = tracks_;
        return Project(std::move(fields));
    }

private:
    ClipMap clips_;
    QList<Track> tracks_;
};

// A small session: dialogue, effects (tagged), music and an empty spare track. Tests may add
// to the builder before they build.
struct SmallSession {
    SmallSession() {
        dlg1 = builder.clip("Dlg 1");
        dlg2 = builder.clip("Dlg 2");
        door = builder.clip("Door", 2, QString("fx-hard-effects"));
        wind = builder.clip("Wind", 1, QString("fx-ambience"));
        song = builder.clip("Song", 2);
        dlgTrack = builder.track("Dlg", Category::speech, {{dlg1, 0}, {dlg2, 4000}}).id();
        fxTrack = builder.track("FX", Category::sfx, {{door, 1000}, {wind, 3000}}).id();
        musicTrack = builder.track("MX", Category::music, {{song, 0}}, 2).id();
        emptyTrack = builder.track("Spare", Category::others).id();
    }

    ProjectBuilder builder;
    std::shared_ptr<Clip> dlg1, dlg2, door, wind, song;
    TrackId dlgTrack, fxTrack, musicTrack, emptyTrack;
};

} // namespace testing_support
} // namespace mirelo
