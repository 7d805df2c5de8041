#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmora {

// The one exception type of the program. Its message is the exact text the user sees; the
// dispatcher adds the closing full stop where the rule asks for one.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The error box's text: a full stop is added when the last character sorts after ".".
std::string withFullStop(const std::string& message);

// Messages raised in more than one place.
std::string listIndexOutOfBounds(int index);               // "List index out of bounds (%d)"
std::string failedToSetData(const std::string& valueName); // Failed to set data for '%s'

// "Picture is too large (W x H)". Inline because the picture readers raise it and are also built
// on their own, without the system layer that Error.cpp needs (the fuzz targets).
inline std::string pictureTooLarge(std::int64_t width, std::int64_t height)
{
    return "Picture is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
}

// Why the desktop does not show the wallpaper, when the desktop call gives a reason.
extern const char* const kNoDesktopFound;      // neither a display nor a desktop to speak to
extern const char* const kDesktopNotSupported; // a desktop runs, but none we can speak to
extern const char* const kDesktopRefused;      // the desktop was reached and did not take it

} // namespace velmora
