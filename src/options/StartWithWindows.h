#pragma once

#include <string>

namespace velmora {

// The current user's Run key and the value that starts the program at logon.
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Rezaradov";

// What "Load when Windows starts" does when the box changes. Checked: open or create the Run
// key and write the value with the running executable's full path in double quotation marks;
// raises "Failed to set data for 'Rezaradov'" when that cannot be written. Unchecked: open the
// key without creating it and delete the value; nothing is reported when it is missing.
void setStartWithWindows(bool checked);

// The value's data for the running program: its full path in double quotation marks.
std::string startCommandLine();

} // namespace velmora
