#pragma once

// pcmanfm-qt's settings.conf as its own reader (Qt's INI format) takes it, for the two values the
// desktop needs after a restart: the text, and the file, which is the user's and holds much more.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace velmora::platform::desktop {

// A string value written the way Qt's INI reader gives it back unchanged: backslash and double
// quote escaped, control and non-ASCII characters as \x escapes (read as UTF-16 units), and the
// whole value quoted where a comma would make it a list or a semicolon, an equals sign or blanks
// at either end would change it.
std::string iniStringValue(const std::string& utf8);

// `text` with each key of `values` set in [section]: a line of that key is replaced where it
// stands, a missing key is added at the end of the section, a missing section at the end of the
// file. Every other line is kept as it is.
std::string withIniValues(const std::string& text, const std::string& section,
                          const std::vector<std::pair<std::string, std::string>>& values);

// The text after the "=" of `key` in [section], as written; `found` says whether the key is there.
std::string iniRawValue(const std::string& text, const std::string& section, const std::string& key, bool& found);

// The file `file` stands for: symbolic links followed to the file they name, also when that is
// not there (yet), as Qt's own writer does, so that a settings file kept elsewhere (with the
// user's dotfiles) stays where it is. Empty when a link cannot be read or the chain is too long.
std::filesystem::path settingsFileTarget(const std::filesystem::path& file);

// Reads `file` (a target, no link) whole into `text`; a file that is not there reads as empty.
// False when it is there but cannot be read whole (no permission, not a regular file, an I/O
// error), or when this user may not write it or the folder it is replaced in: then the file is
// the user's to keep and must not be touched.
bool readSettingsForUpdate(const std::filesystem::path& file, std::string& text);

// Puts `text` in `file` through a temporary file beside it and a rename, so that pcmanfm-qt never
// reads half of it and a crash leaves the old one; the file keeps its permissions.
bool replaceSettingsFile(const std::filesystem::path& file, const std::string& text);

} // namespace velmora::platform::desktop
