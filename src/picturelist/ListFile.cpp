#include "picturelist/ListFile.h"

#include <algorithm>
#include <vector>

#include "common/Error.h"
#include "common/Numbers.h"
#include "platform/platform.h"

namespace velmora {

namespace {

constexpr char kEndOfFileMark = '\x1A';
constexpr std::size_t kMaxCountToken = 32;
constexpr std::uint32_t kInvalidNumericInput = 106;
// Big enough that a million-entry list costs a few dozen system calls, small enough to keep the
// reader's and writer's own memory negligible beside the list.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;
// Only used to size the first allocation of the list's text; the text grows past it as needed.
constexpr std::size_t kTypicalEntryBytes = 256;
const char* const kUnableToInsert = "Unable to insert a line";

[[noreturn]] void raiseIoError(std::uint32_t code)
{
    throw Error(ioErrorMessage(code));
}

// Where the reader's bytes come from: the pieces of a file, or bytes already in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // The next piece of the data; empty at the end. Valid until the next call.
    virtual std::string_view next() = 0;
    // How many bytes are still to come, or -1 when that is unknown (a pipe or a device).
    virtual std::int64_t remaining() const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::string_view bytes, std::size_t pieceBytes)
        : m_bytes(bytes), m_pieceBytes(std::max<std::size_t>(pieceBytes, 1))
    {
    }

    std::string_view next() override
    {
        const auto piece = m_bytes.substr(0, m_pieceBytes);
        m_bytes.remove_prefix(piece.size());
        return piece;
    }
    std::int64_t remaining() const override { return static_cast<std::int64_t>(m_bytes.size()); }

private:
    std::string_view m_bytes;
    std::size_t m_pieceBytes;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path)
    {
        if (const auto code = m_file.open(path))
            raiseIoError(code);
        m_size = m_file.size();
    }

    std::string_view next() override
    {
        if (m_buffer.empty())
            m_buffer.resize(kChunkBytes);
        std::size_t got = 0;
        if (const auto code = m_file.read(m_buffer.data(), m_buffer.size(), got))
            raiseIoError(code);
        m_consumed += static_cast<std::int64_t>(got);
        return std::string_view(m_buffer.data(), got);
    }

    std::int64_t remaining() const override { return m_size < 0 ? -1 : std::max<std::int64_t>(0, m_size - m_consumed); }

private:
    platform::InputFile m_file;
    std::vector<char> m_buffer;
    std::int64_t m_size = -1;
    std::int64_t m_consumed = 0;
};

void appendWithoutCarriageReturns(std::string& out, std::string_view part)
{
    for (;;) {
        const auto cr = part.find('\r');
        out.append(part.substr(0, cr));
        if (cr == std::string_view::npos)
            return;
        part.remove_prefix(cr + 1);
    }
}

// The text-file reading of a list file over a ByteSource. The first byte 1A hex ends the data:
// the reader only ever looks for the count or for a line end, and in both places that byte is
// the end-of-file mark.
class ListReader {
public:
    explicit ListReader(ByteSource& source) : m_source(source) {}

    // Skips bytes 0 to 32; false when the data end first.
    bool skipBlanks()
    {
        for (;;) {
            const auto first = std::find_if(m_piece.begin(), m_piece.end(), [](char c) { return isWordByte(c); });
            m_piece.remove_prefix(static_cast<std::size_t>(first - m_piece.begin()));
            if (!m_piece.empty())
                return true;
            if (!fill())
                return false;
        }
    }

    // The run of bytes above 32 that starts here, cut after kMaxCountToken bytes.
    std::string readToken()
    {
        std::string token;
        while (token.size() < kMaxCountToken) {
            if (m_piece.empty() && !fill())
                break;
            if (!isWordByte(m_piece.front()))
                break;
            token.push_back(m_piece.front());
            m_piece.remove_prefix(1);
        }
        return token;
    }

    // Skips up to and including the next LF, or to the end of the data.
    void skipLine()
    {
        for (;;) {
            const auto lf = m_piece.find('\n');
            if (lf != std::string_view::npos) {
                m_piece.remove_prefix(lf + 1);
                return;
            }
            m_piece = {};
            if (!fill())
                return;
        }
    }

    // The next line's text: up to its LF, without any CR (the one of a CR LF pair and lone ones
    // alike). Empty once the data have ended. Valid until the next call. A text longer than
    // `maxBytes` could never be stored, so it raises before it is gathered in full.
    std::string_view readLine(std::size_t maxBytes)
    {
        if (m_piece.empty() && !fill())
            return {};
        auto lf = m_piece.find('\n');
        if (lf != std::string_view::npos || m_ended) {
            const auto line = m_piece.substr(0, lf);
            m_piece.remove_prefix(lf == std::string_view::npos ? m_piece.size() : lf + 1);
            const auto cr = line.find('\r');
            if (cr == std::string_view::npos)
                return line;
            if (cr + 1 == line.size())
                return line.substr(0, cr);
            m_line.clear();
            appendWithoutCarriageReturns(m_line, line);
            return m_line;
        }

        // The line goes on in the next pieces.
        m_line.clear();
        for (;;) {
            lf = m_piece.find('\n');
            appendWithoutCarriageReturns(m_line, m_piece.substr(0, lf));
            if (m_line.size() > maxBytes)
                throw Error(kUnableToInsert);
            if (lf != std::string_view::npos) {
                m_piece.remove_prefix(lf + 1);
                break;
            }
            m_piece = {};
            if (!fill())
                break;
        }
        return m_line;
    }

    // Bytes not read yet, or -1 when unknown.
    std::int64_t remaining() const
    {
        if (m_ended)
            return static_cast<std::int64_t>(m_piece.size());
        const auto rest = m_source.remaining();
        return rest < 0 ? -1 : rest + static_cast<std::int64_t>(m_piece.size());
    }

private:
    static bool isWordByte(char c) { return static_cast<unsigned char>(c) > 32; }

    // Takes the next non-empty piece; false at the end of the data.
    bool fill()
    {
        while (!m_ended) {
            auto piece = m_source.next();
            if (piece.empty())
                break;
            if (const auto mark = piece.find(kEndOfFileMark); mark != std::string_view::npos) {
                piece = piece.substr(0, mark);
                m_ended = true;
            }
            m_piece = piece;
            if (!piece.empty())
                return true;
        }
        m_ended = true;
        m_piece = {};
        return false;
    }

    ByteSource& m_source;
    std::string_view m_piece; // the unread rest of the current piece
    bool m_ended = false;     // no piece follows m_piece
    std::string m_line;       // a line gathered from several pieces or stripped of CRs
};

void readList(ByteSource& source, PictureList& list)
{
    ListReader reader(source);

    std::int32_t count = 0;
    bool numeric = true;
    if (reader.skipBlanks()) {
        const auto value = parseInteger32(reader.readToken());
        numeric = value.has_value();
        count = value.value_or(0);
        reader.skipLine();
    }
    // Both checks come before the list is touched, so a file that cannot be loaded costs the
    // user nothing.
    if (!numeric)
        raiseIoError(kInvalidNumericInput);
    if (count > 0 && static_cast<std::size_t>(count) > PictureList::kMaxEntries)
        throw Error(kUnableToInsert);

    list = PictureList(); // also gives back the memory of a large previous list
    if (count <= 0)
        return;

    const auto entries = static_cast<std::size_t>(count);
    std::size_t textEstimate = entries * kTypicalEntryBytes;
    if (const auto rest = reader.remaining(); rest >= 0)
        textEstimate = std::min(textEstimate, static_cast<std::size_t>(rest));
    list.reserve(entries, textEstimate);

    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const auto line = reader.readLine(PictureList::kMaxTextBytes - textBytes);
        list.append(line);
        textBytes += line.size();
    }
}

// An entry that could not be read back as the same single entry.
bool isStorable(std::string_view entry)
{
    return std::none_of(entry.begin(), entry.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x1A && (c == '\r' || c == '\n' || c == kEndOfFileMark);
    });
}

} // namespace

std::string ioErrorMessage(std::uint32_t code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

void saveListFile(const PictureList& list, const std::string& path)
{
    const int count = list.size();
    for (int i = 0; i < count; ++i) {
        if (!isStorable(list.view(i)))
            throw Error("Cannot write " + path + ": entry " + std::to_string(i + 1) +
                        " contains a line break or a Ctrl-Z character, which a list file cannot hold");
    }

    platform::SafeOutputFile out;
    if (const auto code = out.create(path))
        raiseIoError(code);

    std::string buffer;
    buffer.reserve(kChunkBytes);
    const auto write = [&out](std::string_view bytes) {
        if (bytes.empty())
            return;
        if (const auto code = out.write(bytes.data(), bytes.size()))
            raiseIoError(code);
    };

    buffer.append(std::to_string(count)).append("\r\n");
    for (int i = 0; i < count; ++i) {
        const auto entry = list.view(i);
        if (buffer.size() + entry.size() + 2 > kChunkBytes) {
            write(buffer);
            buffer.clear();
            if (entry.size() + 2 > kChunkBytes) {
                write(entry);
                buffer.append("\r\n");
                continue;
            }
        }
        buffer.append(entry).append("\r\n");
    }
    write(buffer);
    if (const auto code = out.commit())
        raiseIoError(code);
}

void loadListFile(const std::string& path, PictureList& list)
{
    FileSource source(path);
    readList(source, list);
}

void parseListFile(std::string_view bytes, PictureList& list, std::size_t pieceBytes)
{
    MemorySource source(bytes, pieceBytes);
    readList(source, list);
}

} // namespace velmora
