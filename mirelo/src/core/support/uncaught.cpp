/*
 * Turns an exception into text, adds the stack and delivers the report. A catch block passes
 * currentExceptionText to reportUncaught, which tries the installed handler and falls back to
 * standard output when there is none or it throws. The handler sits in one process-wide slot
 * without a lock, hence the rule to set it before the event loop runs.
 */
#include "core/support/uncaught.h"

#include "core/support/print.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

namespace mirelo {
namespace {

// A local static is built on first use, so the slot works even during static initialisation.
UncaughtHandler& handlerSlot() {
    static UncaughtHandler handler;
    return handler;
}

// "binary(mangled+0x12) [0x...]" with the name demangled where it can be.
QString readableFrame(const char* symbol) {
    const std::string text(symbol);
    const auto open = text.find('(');
    // Searched from the parenthesis on, so a plus in the binary's path is not taken for the
    // offset. "app(+0x12)" has no name between the two and is returned unchanged.
    const auto plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return QString::fromLocal8Bit(symbol);
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
    // Plain C names such as main do not demangle and keep their raw line.
    if (status != 0 || !demangled)
        return QString::fromLocal8Bit(symbol);
    return QString::fromLocal8Bit(text.substr(0, open + 1)) +
           QString::fromLocal8Bit(demangled.get()) + QString::fromLocal8Bit(text.substr(plus));
}

} // namespace

void setUncaughtHandler(UncaughtHandler handler) {
    handlerSlot() = std::move(handler);
}

QString currentExceptionText() {
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return QStringLiteral("no exception");
    try {
        // Rethrown only to sort it by type; each text is copied out while the exception is still
        // alive.
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return QStringLiteral("an exception of type %1")
            .arg(type ? QString::fromLatin1(type->name()) : QStringLiteral("unknown"));
    }
}

QString stackTrace() {
    constexpr int maxFrames = 64;
    void* frames[maxFrames];
    const int count = ::backtrace(frames, maxFrames);
    // One malloc block holds all the strings, so a single free releases them. If it is null, raw
    // addresses are printed.
    std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, count), std::free);
    QString trace;
    for (int i = 1; i < count; ++i) { // frame 0 is this function
        trace += QStringLiteral("#%1 ").arg(i - 1);
        trace += symbols ? readableFrame(symbols.get()[i])
                         : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
        trace += u'\n';
    }
    return trace;
}

void reportUncaught(const QString& error) {
    const QString report = QStringLiteral("UNCAUGHT: ") + error + u'\n' + stackTrace();
    const UncaughtHandler& handler = handlerSlot();
    if (handler) {
        try {
            handler(report);
            return;
        } catch (...) {
            // A broken handler must not turn a report into a crash; the console still gets it.
        }
    }
    printToStdout(report);
}

} // namespace mirelo
