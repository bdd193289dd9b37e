// The exit statuses of the development programs and their one way of failing.
#pragma once

#include <QString>

#include <iostream>

namespace mirelo::tool {

inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;

// Prints "Error: " and the message on standard error; answers exitFailed.
inline int fail(const QString& message) {
    std::cerr << "Error: " << message.toStdString() << '\n';
    return exitFailed;
}

} // namespace mirelo::tool
