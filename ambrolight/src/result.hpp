// Error values of the classifier: a domain, a code and the description that is printed after
// "Error: ". Errors of libraries (audio reader, model runtime) keep their own text.
#pragma once

#include "common/result.hpp"

#include <string>
#include <utility>

namespace ambro {

class Error {
public:
    Error(std::string domain, int code, std::string description)
        : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

    // An error of the classifier itself (domain "Ambro").
    static Error ambro(int code, std::string description) {
        return {"Ambro", code, std::move(description)};
    }

    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& description() const { return description_; }

private:
    std::string domain_;
    int code_;
    std::string description_;
};

// A value or an error. Must be looked at: dropping a failed result silently is a bug.
template <class T> using Result = common::BasicResult<T, Error>;

} // namespace ambro
