/*
 * Asks the compositor's socket directly whether it offers a global, by speaking the wire protocol
 * by hand. The socket path comes from the environment, both requests go out in one send, and the
 * replies collect in a byte buffer that is cut into messages until the callback fires, an error
 * arrives or the wait ends. Failures before any match give false.
 */
#include "platform/posix/desktop/WaylandProbe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velmora::platform::desktop {

namespace {

constexpr std::uint32_t kDisplay = 1;
constexpr std::uint32_t kRegistry = 2;
constexpr std::uint32_t kCallback = 3;
constexpr int kTimeoutMs = 5000;

// An absolute WAYLAND_DISPLAY is used as it stands; a relative one is joined to XDG_RUNTIME_DIR,
// so "wayland-0" with "/run/user/1000" gives "/run/user/1000/wayland-0". Empty means there is
// nothing to connect to.
std::string socketPath()
{
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display)
        return {};
    if (*display == '/')
        return display;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/')
        return {};
    return std::string(runtime) + "/" + display;
}

void put(std::vector<std::uint32_t>& words, std::uint32_t object, std::uint16_t opcode, std::uint32_t argument)
{
    words.push_back(object);
    // The second word holds the message size in bytes above the opcode: three words make 12, so
    // opcode 1 gives 0x000C0001.
    words.push_back((12u << 16) | opcode);
    words.push_back(argument);
}

} // namespace

bool waylandHasGlobal(const std::string& interface)
{
    const std::string path = socketPath();
    sockaddr_un address{};
    // The path must leave one byte free, because the copy below omits the NUL and relies on the
    // zeroed address for it.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    bool found = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // wl_display.get_registry(new id 2), then wl_display.sync(new id 3): the compositor lists
        // every global and then says done on the callback.
        std::vector<std::uint32_t> request;
        put(request, kDisplay, 1, kRegistry);
        put(request, kDisplay, 0, kCallback);
        const std::size_t bytes = request.size() * sizeof(std::uint32_t);
        if (::send(fd, request.data(), bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes)) {
            std::vector<unsigned char> buffer;
            bool done = false;
            while (!done) {
                pollfd p{fd, POLLIN, 0};
                // The timeout applies to each wait, not to the whole exchange.
                if (::poll(&p, 1, kTimeoutMs) <= 0)
                    break;
                unsigned char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                buffer.insert(buffer.end(), chunk, chunk + n);
                std::size_t at = 0;
                while (buffer.size() - at >= 8) {
                    std::uint32_t header[2];
                    std::memcpy(header, buffer.data() + at, sizeof header);
                    const std::uint32_t size = header[1] >> 16;
                    const std::uint32_t opcode = header[1] & 0xFFFF;
                    // A size below the 8-byte header could stop the loop from advancing, so the
                    // exchange ends here.
                    if (size < 8 || size % 4 != 0) {
                        done = true;
                        break;
                    }
                    // An incomplete message stays in the buffer until the next read.
                    if (buffer.size() - at < size)
                        break;
                    const unsigned char* body = buffer.data() + at + 8;
                    if (header[0] == kRegistry && opcode == 0 && size >= 20) {
                        // global(name, interface, version): the string is a length (with its
                        // NUL) and the bytes, padded to four.
                        std::uint32_t length = 0;
                        std::memcpy(&length, body + 4, 4);
                        // The fixed parts take 20 bytes: header 8, name 4, length 4, version 4.
                        // "wl_shm" has length 7, padded to 8, so size is 28 and 7 <= 8 passes.
                        if (length > 0 && length <= size - 20 && body[8 + length - 1] == '\0' &&
                            interface == reinterpret_cast<const char*>(body + 8))
                            found = true;
                    } else if (header[0] == kCallback && opcode == 0) {
                        done = true;
                    } else if (header[0] == kDisplay && opcode == 0) {
                        done = true; // a protocol error
                    }
                    at += size;
                }
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
    }
    ::close(fd);
    return found;
}

} // namespace velmora::platform::desktop
