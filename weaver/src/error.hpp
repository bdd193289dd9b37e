// Errors of the AAF service: a kind, a message and the chain of causes beneath it. Each layer
// adds its own context in front and keeps the kind of the innermost cause; an HTTP answer shows
// the outermost message with the status its kind maps to, a log line the whole chain.
#pragma once

#include "vellum/result.hpp"

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace weaver {

// What went wrong, as far as a caller can act on it: a named thing that is not there, a path
// that names something other than a file to read (a folder, a FIFO, a device, a name the system
// refuses), a file whose bytes cannot be used, a request value the file does not allow (a
// timecode shift past the day), or a failure of the system or the service itself.
enum class ErrorKind : std::uint8_t {
    not_found,
    invalid_path,
    bad_input,
    invalid_request,
    failure
};

// The kind of an operating-system error number.
inline ErrorKind kind_of_errno(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::not_found;
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case ENXIO:
        return ErrorKind::invalid_path;
    default:
        return ErrorKind::failure;
    }
}

// The kind of a compound-file error: damaged or foreign bytes are bad input.
inline ErrorKind kind_of(const vellum::Error& e) {
    switch (e.kind()) {
    case vellum::ErrorKind::not_found:
        return ErrorKind::not_found;
    case vellum::ErrorKind::invalid_input:
    case vellum::ErrorKind::invalid_data:
    case vellum::ErrorKind::unexpected_eof:
        return ErrorKind::bad_input;
    case vellum::ErrorKind::os:
        return kind_of_errno(e.os_code());
    case vellum::ErrorKind::write_zero:
    case vellum::ErrorKind::other:
        return ErrorKind::failure;
    }
    return ErrorKind::failure;
}

class Error {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::failure)
        : message_(std::move(message)), kind_(kind) {}
    // An error whose cause is a compound-file error; it takes that error's kind.
    Error(std::string message, const vellum::Error& cause)
        : message_(std::move(message)), causes_{cause.message()}, kind_(kind_of(cause)) {}

    static Error not_found(std::string m) { return Error(std::move(m), ErrorKind::not_found); }
    static Error invalid_path(std::string m) {
        return Error(std::move(m), ErrorKind::invalid_path);
    }
    static Error bad_input(std::string m) { return Error(std::move(m), ErrorKind::bad_input); }
    static Error invalid_request(std::string m) {
        return Error(std::move(m), ErrorKind::invalid_request);
    }
    // From an errno value: the system's text for it, with the matching kind.
    static Error from_errno(int code);

    // This error becomes the cause of a new one with the given message.
    Error context(std::string outer) const& {
        Error e(std::move(outer), kind_);
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(message_);
        e.causes_.insert(e.causes_.end(), causes_.begin(), causes_.end());
        return e;
    }

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }
    // The message followed by each cause after ": ".
    std::string chain() const {
        std::string out = message_;
        for (const auto& c : causes_)
            out += ": " + c;
        return out;
    }

private:
    std::string message_;
    std::vector<std::string> causes_;
    ErrorKind kind_ = ErrorKind::failure;
};

inline Error Error::from_errno(int code) {
    return Error(std::generic_category().message(code), kind_of_errno(code));
}

template <class T> using Result = common::BasicResult<T, Error>;

} // namespace weaver
