#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace mirelo {

// A failure the caller must see: a text meant for the user or the log.
struct Error {
    QString message;
};

// A value or an error text. Results are checked, never dropped.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    const QString& error() const { return std::get<Error>(state_).message; }

private:
    std::variant<T, Error> state_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const QString& error() const { return error_->message; }

private:
    std::optional<Error> error_;
};

} // namespace mirelo
