/*
 * Keeps the one installed error reporter and sends reported messages to it, or to stderr while
 * none is installed.
 */
#include "common/Dispatch.h"

#include <cstdio>

namespace velmora {

namespace {
// Not owned: it must stay alive until another one, or null, is installed.
ErrorReporter* g_reporter = nullptr;
} // namespace

ErrorReporter* setErrorReporter(ErrorReporter* reporter)
{
    ErrorReporter* previous = g_reporter;
    g_reporter = reporter;
    return previous;
}

void reportError(const std::string& message)
{
    const std::string text = withFullStop(message);
    if (g_reporter) {
        g_reporter->showError(text);
        return;
    }
    std::fprintf(stderr, "Velmora: %s\n", text.c_str());
}

} // namespace velmora
