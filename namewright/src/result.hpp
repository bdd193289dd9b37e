// Errors of the name-recognition engine and the value-or-error result that carries them.
// Nothing in the engine throws across its own functions; a decoder exception is turned
// into an error value where it is caught.
#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace namewright {

class TarvoRenameError {
public:
    enum class Kind : std::uint8_t {
        resourceNotFound, // the bundled knowledge base could not be located
        readFailed,       // a file could not be read; detail names it and the cause
        decodingFailed,   // the knowledge-base JSON is malformed or of the wrong shape
        tooLarge,         // the knowledge base exceeds the 32-bit limits of the compiled form
        internal,         // a freshly compiled blob failed its own validation
        bundledNotFound,  // a named knowledge base is in none of the resource bundles
        invalidArgument,  // a caller's argument was refused before anything was read
    };

    static TarvoRenameError resourceNotFound(std::string name) {
        return {Kind::resourceNotFound, std::move(name)};
    }
    static TarvoRenameError readFailed(std::string detail) {
        return {Kind::readFailed, std::move(detail)};
    }
    static TarvoRenameError decodingFailed(std::string detail) {
        return {Kind::decodingFailed, std::move(detail)};
    }
    static TarvoRenameError tooLarge(std::string detail) {
        return {Kind::tooLarge, std::move(detail)};
    }
    static TarvoRenameError internal(std::string detail) {
        return {Kind::internal, std::move(detail)};
    }
    static TarvoRenameError bundledNotFound(std::string fileName) {
        return {Kind::bundledNotFound, std::move(fileName)};
    }
    static TarvoRenameError invalidArgument(std::string detail) {
        return {Kind::invalidArgument, std::move(detail)};
    }

    Kind kind() const { return kind_; }
    // The resource name, file message or decoder message, without the framing text.
    const std::string& detail() const { return detail_; }
    // The error as the engine reports it to its callers.
    std::string description() const;

private:
    TarvoRenameError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// A value or an error. Must be looked at: a dropped failure is a bug.
template <class T> using Result = common::BasicResult<T, TarvoRenameError>;

} // namespace namewright
