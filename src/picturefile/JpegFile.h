#pragma once

// A JPEG file read as the decoder asks for it, shared by the preview's load and the wallpaper
// conversion, so that neither holds the file whole. Internal to this folder.

#include <cstdint>
#include <string>

#include "common/Error.h"
#include "graphics/JpegSession.h"
#include "platform/FileErrors.h"
#include "platform/platform.h"

namespace velmora::graphics {

class JpegFile final : public jpeg::ByteSource {
public:
    // Opens the file; raises "Cannot open file "%s". %s" when it cannot be.
    explicit JpegFile(const std::string& path) : m_path(path)
    {
        if (const std::uint32_t code = m_file.open(path))
            throw Error(cannotOpenFile(path, code));
    }

    bool empty() const { return m_file.size() == 0; }

    // A read error ends the data (the decoder sees a file cut short) and is kept for
    // raiseReadError().
    std::size_t read(std::uint8_t* buffer, std::size_t size) override
    {
        std::size_t got = 0;
        if (m_error == 0)
            m_error = m_file.read(buffer, size, got);
        return m_error == 0 ? got : 0;
    }

    bool ok() const { return m_error == 0; }

    // Raises the error that ended the data, if one did: what was decoded from a file that could
    // not be read to its end is no picture.
    void raiseReadError() const
    {
        if (m_error != 0)
            throw Error(cannotOpenFile(m_path, m_error));
    }

private:
    std::string m_path;
    platform::InputFile m_file;
    std::uint32_t m_error = 0;
};

} // namespace velmora::graphics
