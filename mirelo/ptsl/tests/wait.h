// Blocking waits on the client's tasks for the tests. QCoro::waitFor of this QCoro release
// never returns when the task throws, so the failure is caught inside the awaited coroutine
// and thrown again once the nested event loop is done.
#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace mirelo::test {

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& result,
                         std::exception_ptr& failure) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
}

inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr& failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}

template <typename T> T wait(QCoro::Task<T>&& task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(settle(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        QCoro::waitFor(settle(std::move(task), result, failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// The failure text of an awaited task ("(empty)" for a failure without one), or "" when it
// succeeded.
template <typename T> std::string failureOf(QCoro::Task<T>&& task) {
    try {
        wait(std::move(task));
    } catch (const std::exception& e) {
        return std::string(e.what()).empty() ? "(empty)" : std::string(e.what());
    }
    return std::string();
}

} // namespace mirelo::test
