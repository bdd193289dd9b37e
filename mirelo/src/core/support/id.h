#pragma once

#include <QString>
#include <QUuid>

#include <utility>

namespace mirelo {

// Identity of a model object: a text (a version-4 UUID when the model makes it) that
// cannot be mixed up with an id of another kind or with a name.
template <class Tag> class Id {
public:
    Id() = default;
    explicit Id(QString text) : text_(std::move(text)) {}

    static Id generate() { return Id(QUuid::createUuid().toString(QUuid::WithoutBraces)); }

    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }

    friend bool operator==(const Id& a, const Id& b) { return a.text_ == b.text_; }
    friend bool operator!=(const Id& a, const Id& b) { return a.text_ != b.text_; }
    friend bool operator<(const Id& a, const Id& b) { return a.text_ < b.text_; }

private:
    QString text_;
};

using TrackId = Id<struct TrackIdTag>;
using ClipId = Id<struct ClipIdTag>;

} // namespace mirelo
