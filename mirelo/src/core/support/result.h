#pragma once

#include "common/result.hpp"

#include <QString>

#include <utility>

namespace mirelo {

// A failure the caller must see: a text meant for the user or the log.
struct Error {
    QString message;
};

// A value or an error text. Results are checked, never dropped; error() gives the text.
template <class T> class [[nodiscard]] Result : public common::BasicResult<T, Error> {
public:
    using common::BasicResult<T, Error>::BasicResult;

    const QString& error() const { return common::BasicResult<T, Error>::error().message; }
};

} // namespace mirelo
