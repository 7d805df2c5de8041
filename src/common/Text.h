#pragma once

// Names that Windows compares without case: INI sections and keys, registry keys and values,
// file name patterns and extensions, desktop names. Only ASCII letters fold: the user's locale
// must not change which names are the same (a Latin-1 locale would fold bytes that are parts of
// UTF-8 characters).

#include <string>
#include <string_view>

namespace velmora {

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiLowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

// "*" any run of characters, "?" any one, everything else itself without case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

} // namespace velmora
