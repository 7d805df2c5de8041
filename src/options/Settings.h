#pragma once

#include <cstdint>
#include <string>

namespace velmora::settings {

inline constexpr const char* kSection = "Settings";

// The settings file beside the executable: the executable's path up to and including its last
// separator, then "settings.ini". Where the program folder cannot be written, the platform's
// profile functions redirect this file to a per-user copy; callers keep asking for this path.
std::string settingsPathFor(const std::string& moduleFileName);
std::string settingsPath();
// Points settingsPath() at another file (the window tests keep it in their sandbox); an empty
// text goes back to the file beside the executable.
void overrideSettingsPath(const std::string& path);

// A key read as a 32-bit number by the settings number rule; the default when the file, the key
// or a readable number is missing.
std::int32_t readInteger(const std::string& path, const std::string& key, std::int32_t defaultValue);
// True when the key reads as a number other than 0.
bool readBool(const std::string& path, const std::string& key, bool defaultValue);

struct Values {
    bool random = false;
    bool startup = false;
    std::int32_t delay = 1;
    std::int32_t display = 0;
};

// Writes Random, Startup, Delay and Display in that order, then flushes. The first write that
// fails raises "Unable to write to <path>" with the path really written; keys written before it stay written.
void writeSettings(const std::string& path, const Values& values);

} // namespace velmora::settings
