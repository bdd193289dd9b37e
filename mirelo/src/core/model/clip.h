#pragma once

#include "core/model/media_type.h"
#include "core/support/id.h"

#include <QList>
#include <QString>

#include <optional>

namespace mirelo {

// Fields of a clip that are given once, at construction, besides the required ones.
struct ClipOptions {
    std::optional<Samples> sourceInSamples = std::nullopt;
    std::optional<Samples> sourceOutSamples = std::nullopt;
    std::optional<QList<double>> customWaveform = std::nullopt;
    std::optional<QString> scene = std::nullopt;
    std::optional<QString> take = std::nullopt;
    std::optional<QString> subcategory = std::nullopt;
    std::optional<QString> originator = std::nullopt;
};

// The fields of a clip that edits change in place; what undo and redo put back.
struct ClipEditableFields {
    std::optional<QString> scene = std::nullopt;
    std::optional<QString> take = std::nullopt;
    std::optional<QString> subcategory = std::nullopt;

    friend bool operator==(const ClipEditableFields&, const ClipEditableFields&) = default;
};

// One clip of the session. Unlike the rest of the model a clip is one shared object,
// reached from every copy of the project: its waveform arrives after the project is
// shown and must not be copied into every snapshot.
class Clip {
public:
    static constexpr int defaultWaveformPoints = 150;

    Clip(QString path, QString clipName, Samples durationSamples, MediaType mediaType,
         int channelCount, ClipOptions options = {});

    const ClipId& id() const { return id_; }
    const QString& path() const { return path_; }
    const QString& clipName() const { return clipName_; }
    Samples durationSamples() const { return durationSamples_; }
    MediaType mediaType() const { return mediaType_; }
    int channelCount() const { return channelCount_; }
    std::optional<Samples> sourceInSamples() const { return sourceInSamples_; }
    std::optional<Samples> sourceOutSamples() const { return sourceOutSamples_; }
    const QList<double>& customWaveform() const { return customWaveform_; }
    const std::optional<QString>& scene() const { return fields_.scene; }
    const std::optional<QString>& take() const { return fields_.take; }
    const std::optional<QString>& subcategory() const { return fields_.subcategory; }
    const std::optional<QString>& originator() const { return originator_; }

    const ClipEditableFields& editableFields() const { return fields_; }

    void setScene(std::optional<QString> scene) { fields_.scene = std::move(scene); }
    void setTake(std::optional<QString> take) { fields_.take = std::move(take); }
    void setSubcategory(std::optional<QString> tag) { fields_.subcategory = std::move(tag); }
    void setEditableFields(ClipEditableFields fields) { fields_ = std::move(fields); }
    void setCustomWaveform(QList<double> peaks) { customWaveform_ = std::move(peaks); }

private:
    ClipId id_;
    QString path_;
    QString clipName_;
    Samples durationSamples_;
    MediaType mediaType_;
    int channelCount_;
    std::optional<Samples> sourceInSamples_;
    std::optional<Samples> sourceOutSamples_;
    QList<double> customWaveform_;
    ClipEditableFields fields_;
    std::optional<QString> originator_;
};

} // namespace mirelo
