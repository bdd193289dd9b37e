// Errors of the AAF service: a message and the chain of causes beneath it. Each layer adds
// its own context in front; an HTTP answer shows the outermost message, a log line the
// whole chain.
#pragma once

#include "vellum/result.hpp"

#include <string>
#include <utility>
#include <vector>

namespace weaver {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    // An error whose cause is a compound-file error.
    Error(std::string message, const vellum::Error& cause)
        : message_(std::move(message)), causes_{cause.message()} {}

    // This error becomes the cause of a new one with the given message.
    Error context(std::string outer) const& {
        Error e(std::move(outer));
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(message_);
        e.causes_.insert(e.causes_.end(), causes_.begin(), causes_.end());
        return e;
    }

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
};

template <class T>
using Result = vellum::BasicResult<T, Error>;

} // namespace weaver
