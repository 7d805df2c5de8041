#pragma once

#include <exception>
#include <new>
#include <string>

#include "common/Error.h"

namespace velmora {

// Where the standard error box goes. The program installs a Qt message box; tests install a
// recorder. The text handed over already carries the full-stop rule.
class ErrorReporter {
public:
    virtual ~ErrorReporter() = default;
    virtual void showError(const std::string& text) = 0;
};

// Installs the reporter (not owned) and returns the previous one.
ErrorReporter* setErrorReporter(ErrorReporter* reporter);

// Shows `message` in the standard error box (the full stop is added here).
void reportError(const std::string& message);

// Runs one event handler, menu command or timer tick. An exception ends it; RAII guards
// inside it have restored what they hold by the time the box is shown. Nothing escapes, so Qt
// never sees an exception.
template <class Handler> void dispatch(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const Error& e) {
        reportError(e.what());
    } catch (const std::bad_alloc&) {
        reportError("Out of memory");
    } catch (const std::exception& e) {
        reportError(e.what());
    } catch (...) {
        reportError("Unknown error");
    }
}

} // namespace velmora
