#pragma once

// pcmanfm-qt's settings.conf as its own reader (Qt's INI format) takes it, for the two values the
// desktop needs after a restart. Pure text in, text out.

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

} // namespace velmora::platform::desktop
