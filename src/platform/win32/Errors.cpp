#include "platform/platform.h"
#include "platform/win32/Win32.h"

#include <cctype>

namespace velmora::platform {

std::string systemErrorMessage(std::uint32_t code)
{
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    // The system's texts end in a full stop and a line break; messages add their own ending.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '.'))
        text.pop_back();
    if (text.empty())
        return "System error " + std::to_string(code);
    return text;
}

char pathSeparator()
{
    return '\\';
}

bool isPathDelimiter(char c)
{
    // "/" is accepted by the file calls, but the program's own file-name rule knows only these two.
    return c == '\\' || c == ':';
}

} // namespace velmora::platform
