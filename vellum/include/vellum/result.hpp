// Error values of the compound-file library: a kind, a message and, for failures of the
// operating system, the errno that caused them. Nothing in vellum throws.
#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace vellum {

enum class ErrorKind : std::uint8_t {
    not_found,
    invalid_input,
    invalid_data,
    unexpected_eof,
    write_zero,
    other,
    os, // an operating-system error passed through; see Error::os_code
};

const char* to_string(ErrorKind kind);

class Error {
public:
    Error(ErrorKind kind, std::string message, int os_code = 0)
        : kind_(kind), message_(std::move(message)), os_code_(os_code) {}

    static Error not_found(std::string m) { return {ErrorKind::not_found, std::move(m)}; }
    static Error invalid_input(std::string m) { return {ErrorKind::invalid_input, std::move(m)}; }
    static Error invalid_data(std::string m) { return {ErrorKind::invalid_data, std::move(m)}; }
    static Error unexpected_eof(std::string m) { return {ErrorKind::unexpected_eof, std::move(m)}; }
    static Error write_zero(std::string m) { return {ErrorKind::write_zero, std::move(m)}; }
    static Error other(std::string m) { return {ErrorKind::other, std::move(m)}; }
    // From errno: the message is the system's text for it.
    static Error from_errno(int code);

    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    int os_code() const { return os_code_; }

private:
    ErrorKind kind_;
    std::string message_;
    int os_code_;
};

// A value or an error; the result type of the whole system, with vellum's error.
template <class T, class E> using BasicResult = common::BasicResult<T, E>;

template <class T> using Result = BasicResult<T, Error>;

} // namespace vellum

// Early return of a failed result, for code that returns a result of the same error type.
#define VL_TRY(expr)                                                                               \
    do {                                                                                           \
        auto vl_try_result_ = (expr);                                                              \
        if (!vl_try_result_)                                                                       \
            return std::move(vl_try_result_).error();                                              \
    } while (0)

#define VL_CONCAT_INNER(a, b) a##b
#define VL_CONCAT(a, b) VL_CONCAT_INNER(a, b)
#define VL_ASSIGN_IMPL(tmp, decl, expr)                                                            \
    auto tmp = (expr);                                                                             \
    if (!tmp)                                                                                      \
        return std::move(tmp).error();                                                             \
    decl = std::move(tmp).value()
// VL_ASSIGN(auto x, f()); declares x from a successful result or returns the error.
#define VL_ASSIGN(decl, expr) VL_ASSIGN_IMPL(VL_CONCAT(vl_assign_, __LINE__), decl, expr)
