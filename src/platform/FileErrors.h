#pragma once

// The messages of a file that cannot be opened or created: the system's own text for the error
// code follows the path, so they belong with the system layer that knows those texts.

#include <cstdint>
#include <string>

namespace velmora {

std::string cannotOpenFile(const std::string& path, std::uint32_t systemError);   // Cannot open file "%s". %s
std::string cannotCreateFile(const std::string& path, std::uint32_t systemError); // Cannot create file "%s". %s

} // namespace velmora
