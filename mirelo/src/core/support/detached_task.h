// The one way to start a task that nobody awaits.
//
// QCoro starts a task at once and keeps an exception it throws for whoever awaits it; a task
// that is never awaited loses the exception silently, and a lambda coroutine whose lambda is
// gone resumes on freed captures. fireAndForget owns what it is given until the task ends,
// awaits it, and hands anything it throws to reportUncaught ("UNCAUGHT: ..."): the program goes
// on. Use it from the UI thread, for work whose result nobody waits for (a button's action,
// a refresh after a change):
//
//     fireAndForget([this, path]() -> QCoro::Task<> { co_await load(path); });
//
// A callable is kept alive inside the task, so its captures stay valid across every co_await
// (the receiver itself is not: check a QPointer after an await where it can go away). A task
// may be handed over as it is when it holds no reference to a temporary.
#pragma once

#include "core/support/uncaught.h"

#include <QCoroTask>

#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace mirelo {

namespace detail {

template <class T> struct IsTask : std::false_type {};
template <class T> struct IsTask<QCoro::Task<T>> : std::true_type {};

template <class Make>
concept TaskMaker = std::invocable<Make&> && IsTask<std::invoke_result_t<Make&>>::value;

// Frames of these coroutines free themselves when they end: their Task is dropped at once,
// which QCoro allows for a started coroutine.
template <class T> QCoro::Task<> awaitReporting(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaught(currentExceptionText());
    }
}

template <TaskMaker Make> QCoro::Task<> runReporting(Make make) {
    try {
        co_await std::invoke(make);
    } catch (...) {
        reportUncaught(currentExceptionText());
    }
}

} // namespace detail

// Awaits `task` in the background; an exception it ends with is reported, never rethrown.
template <class T> void fireAndForget(QCoro::Task<T>&& task) {
    detail::awaitReporting(std::move(task));
}

// Calls `make` and awaits the task it returns, keeping `make` (and its captures) alive until
// the task ends. An exception thrown by `make` itself is reported the same way.
template <detail::TaskMaker Make> void fireAndForget(Make make) {
    detail::runReporting(std::move(make));
}

} // namespace mirelo
