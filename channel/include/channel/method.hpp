// A method call on a named channel and the three kinds of reply it can get.
#pragma once

#include "channel/value.hpp"

#include <optional>
#include <string>
#include <variant>

namespace channel {

struct MethodCall {
    std::string method;
    Value arguments;

    bool operator==(const MethodCall&) const = default;
};

struct Success {
    Value value;

    bool operator==(const Success&) const = default;
};

struct Error {
    std::string code;
    std::optional<std::string> message;
    Value details;

    bool operator==(const Error&) const = default;
};

struct NotImplemented {
    bool operator==(const NotImplemented&) const = default;
};

using Reply = std::variant<Success, Error, NotImplemented>;

} // namespace channel
