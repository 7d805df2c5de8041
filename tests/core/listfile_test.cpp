/*
 * Checks that picture lists survive being saved to and loaded from a counted text format: a number
 * on the first line, then one entry per line. Byte strings go through loadListFile or
 * parseListFile into a PictureList, which small helpers turn back into plain vectors for
 * comparison; saves are judged by the bytes found on disk. Failures are compared by exact message
 * text, and the failure tests also check that the list or the file that was there before is still
 * intact. File tests work in their own Sandbox, and those that need POSIX permissions, pipes or
 * resource limits are compiled out on Windows.
 */
#include "picturelist/ListFile.h"

#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Error.h"
#include "support/Sandbox.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using velmora::PictureList;
using velmora::test::Sandbox;

namespace {

using Entries = std::vector<std::string>;

PictureList makeList(const Entries& entries)
{
    PictureList list;
    for (const auto& e : entries)
        list.append(e);
    return list;
}

// Builds an owned std::string from each view, so the result stays valid after the list changes and
// embedded NUL bytes take part in the comparison.
Entries entriesOf(const PictureList& list)
{
    Entries out;
    for (int i = 0; i < list.size(); ++i)
        out.emplace_back(list.view(i));
    return out;
}

// The message of the velmora::Error that `action` raises, or nullopt when it raises nothing.
template <class Action> std::optional<std::string> errorOf(Action&& action)
{
    // Exceptions of other types pass through and fail the running test, so a nullopt result really
    // means the action completed.
    try {
        action();
    } catch (const velmora::Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Counts from 1: numbered(3) gives p1, p2, p3.
Entries numbered(int n)
{
    Entries out;
    for (int i = 1; i <= n; ++i)
        out.push_back("p" + std::to_string(i));
    return out;
}

// The end follows the last entry too: entries a and b give "a\r\nb\r\n".
std::string lines(const Entries& entries, const std::string& end = "\r\n")
{
    std::string out;
    for (const auto& e : entries)
        out += e + end;
    return out;
}

// Content a list holds before a read. It differs from the entries the cases expect, so a read that
// wrongly did nothing can't pass as a success, and one that cleared the list before failing is
// noticed.
const Entries kUnchanged{"keep me"};

struct ReaderCase {
    const char* name;
    // A std::string rather than a C string, because some cases contain NUL bytes; those are built
    // with an explicit length, since the literal would otherwise stop at the NUL.
    std::string bytes;
    Entries expected;            // when no error is expected
    const char* error = nullptr; // the expected message; the list then keeps kUnchanged
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReaderCase. Without it a failing case would be printed as a dump of the object's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// The format's rules as a table. Rows without an error leave that field null and expect a
// successful read, even when the result is empty, as for an empty file or a negative count.
std::vector<ReaderCase> readerCases()
{
    const std::string longEntry(1000, 'x');
    // Some rows need working out. "$A" is hex for 10, so 10 of the 12 lines are taken. In the
    // 33-byte row, 31 zeros and "39" are cut to 31 zeros and "3", giving a count of 3 and leaving
    // "d" unread. Literals are split after \x1A or \xBF where the next character is a hex digit,
    // as the escape would otherwise swallow it.
    return {
        {"remark after the count", "3 three paths follow\r\na\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"blank lines before the count", "\r\n\r\n2\r\nx\r\ny\r\n", {"x", "y"}},
        {"spaces and tabs before the count", " \t  2\r\nx\r\ny\r\n", {"x", "y"}},
        {"control bytes before the count", std::string("\0\x01\x1F\x7", 4) + "1\r\na\r\n", {"a"}},
        {"short file gives empty entries", "5\r\na\r\nb\r\n", {"a", "b", "", "", ""}},
        {"count line alone", "2", {"", ""}},
        {"extra lines ignored", "2\r\na\r\nb\r\nc\r\nd\r\n", {"a", "b"}},
        {"last line without line end", "2\r\na\r\nb", {"a", "b"}},
        {"zero count", "0\r\na\r\n", {}},
        {"negative count", "-3\r\na\r\nb\r\nc\r\n", {}},
        {"leading zeros and plus", "+002\r\na\r\nb\r\n", {"a", "b"}},
        {"hex with dollar", "$A\r\n" + lines(numbered(12)), numbered(10)},
        {"hex with 0x", "0x2\r\na\r\nb\r\nc\r\n", {"a", "b"}},
        {"hex pattern reads as negative", "$FFFFFFFF\r\na\r\n", {}},
        {"letters", "abc\r\na\r\n", {}, "Invalid numeric input"},
        {"digits then letters", "12abc\r\na\r\n", {}, "Invalid numeric input"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "1\r\na\r\n",
         {},
         "Invalid numeric input"},
        {"count beyond 32 bits", "2147483648\r\na\r\n", {}, "Invalid numeric input"},
        {"bare hex prefix", "$\r\na\r\n", {}, "Invalid numeric input"},
        {"empty file", "", {}},
        {"blanks only", " \r\n\t\r\n", {}},
        {"LF line ends", "3\na\nb\nc\n", {"a", "b", "c"}},
        {"mixed line ends", "3\na\r\nb\nc\r\n", {"a", "b", "c"}},
        {"lone CR dropped", "2\r\na\rb\r\nc\r", {"ab", "c"}},
        {"CR CR LF", "1\r\na\r\r\n", {"a"}},
        {"CR in the count line is not its end", "2\rjunk\r\na\r\nb\r\n", {"a", "b"}},
        {"1A before the count",
         "\x1A"
         "3\r\na\r\n",
         {}},
        {"1A after blanks before the count",
         "\r\n \x1A"
         "3\r\na\r\n",
         {}},
        {"1A ends the count token and the file", "2\x1A\r\na\r\n", {"", ""}},
        {"1A at a line end", "3\r\na\x1A\r\nb\r\nc\r\n", {"a", "", ""}},
        {"spaces belong to the entry", "1\r\n  a b  \r\n", {"  a b  "}},
        {"empty entries kept", "3\r\n\r\nb\r\n\r\n", {"", "b", ""}},
        {"bytes kept unchanged", std::string("2\r\n\xE9t\xE9\r\na\0b\r\n", 13), {"\xE9t\xE9", std::string("a\0b", 3)}},
        {"1000-character entry", "1\r\n" + longEntry + "\r\n", {longEntry}},
        // The token is cut after 32 bytes; the rest of the run belongs to the ignored remainder.
        {"33-byte token is cut", std::string(31, '0') + "39\r\na\r\nb\r\nc\r\nd\r\n", {"a", "b", "c"}},
        {"33-byte token cut to an overflow", std::string(32, '9') + "1\r\na\r\n", {}, "Invalid numeric input"},
    };
}

class ListFileReader : public testing::TestWithParam<ReaderCase> {};

// Each case is read from a real file, from memory in one piece, and from memory in pieces of one
// to three bytes, which puts every line end and the count token across piece boundaries.
TEST_P(ListFileReader, ReadsTheSameFromFileAndInPieces)
{
    const auto& c = GetParam();
    Sandbox sandbox;
    const std::string path = sandbox.writeFile("case.lst", c.bytes);

    // The third argument of parseListFile sets the piece size. With 1, every "\r\n" is split; 2
    // and 3 shift the boundaries to other places, so state lost between pieces shows up as a
    // difference from the one-piece read.
    const std::pair<const char*, std::function<void(PictureList&)>> ways[] = {
        {"file", [&](PictureList& list) { velmora::loadListFile(path, list); }},
        {"memory", [&](PictureList& list) { velmora::parseListFile(c.bytes, list); }},
        {"1-byte pieces", [&](PictureList& list) { velmora::parseListFile(c.bytes, list, 1); }},
        {"2-byte pieces", [&](PictureList& list) { velmora::parseListFile(c.bytes, list, 2); }},
        {"3-byte pieces", [&](PictureList& list) { velmora::parseListFile(c.bytes, list, 3); }},
    };
    for (const auto& [way, read] : ways) {
        SCOPED_TRACE(way);
        // A fresh list for each way, so a result left by the previous way can't hide a failure in
        // this one.
        PictureList list = makeList(kUnchanged);
        const auto error = errorOf([&] { read(list); });
        if (c.error) {
            // Compares text, not pointers, and an empty optional is unequal to any message, so a
            // missing error fails here as well.
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(entriesOf(list), kUnchanged);
        } else {
            EXPECT_EQ(error, std::nullopt);
            EXPECT_EQ(entriesOf(list), c.expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFileReader, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be unique. "hex with 0x" becomes
                             // "hex_with_0x"; two case names that differ only in punctuation would
                             // collide.
                             std::string name;
                             for (const char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(ListFileWriter, WritesExactBytes)
{
    Sandbox sandbox;
    const std::string path = sandbox.path("out"); // no extension is added

    // An empty list still gets its count line, so the file is not zero bytes long.
    velmora::saveListFile(PictureList(), path);
    EXPECT_EQ(Sandbox::readFile(path), "0\r\n");

    velmora::saveListFile(makeList({"C:\\Pictures\\a.bmp", "C:\\Pictures\\b.jpg"}), path);
    EXPECT_EQ(Sandbox::readFile(path), "2\r\nC:\\Pictures\\a.bmp\r\nC:\\Pictures\\b.jpg\r\n");
    EXPECT_FALSE(fs::exists(sandbox.path("out.lst")));
}

TEST(ListFileWriter, RoundTripKeepsOrderDuplicatesAndEmptyEntries)
{
    Sandbox sandbox;
    const std::string path = sandbox.path("round.lst");
    const Entries entries{"",
                          "/pics/a.bmp",
                          "/pics/a.bmp",
                          "  spaced name .jpg ",
                          "",
                          std::string("\xE4\xF6\0\xFF", 4),
                          std::string(3 << 20, 'L'), // beyond one write buffer
                          "/pics/last.jpg"};
    velmora::saveListFile(makeList(entries), path);

    // Starts with an entry that isn't in the saved list, which shows that loading replaces the
    // content instead of appending to it.
    PictureList loaded = makeList({"old"});
    velmora::loadListFile(path, loaded);
    EXPECT_TRUE(entriesOf(loaded) == entries);
}

// The file is read in pieces; a line end split between two pieces, a line longer than a piece
// and an end-of-file mark far into the file must read the same as the same bytes in memory.
TEST(ListFileReaderChunks, FileReadsLikeMemory)
{
    Sandbox sandbox;
    // The lengths below are derived from this value, so the splits land on a boundary only while
    // the file reader's reads end at this offset.
    const std::size_t piece = std::size_t(1) << 20;
    std::string bytes = "9\r\n";
    // 3 bytes of count line plus 1048572 letters plus the CR make exactly 1048576, so the LF is
    // the first byte of the next piece.
    bytes += std::string(piece - bytes.size() - 1, 'a') + "\r\n"; // CR last in the first piece
    bytes += "b\rb\r\n";
    bytes += std::string(piece + 17, 'c') + "\r\r\n"; // spans the second piece
    bytes += "d\n";
    // The mark ends the data, so "f" and "g" are never entries. The literal is split because "f"
    // would otherwise be read as part of the hex escape.
    bytes += std::string(piece - 3, 'e') + "\x1A"
                                           "f\r\ng\r\n";
    const std::string path = sandbox.writeFile("chunks.lst", bytes);

    PictureList fromMemory;
    PictureList fromFile;
    velmora::parseListFile(bytes, fromMemory);
    velmora::loadListFile(path, fromFile);

    // Compared as booleans: a failure would otherwise print megabytes.
    ASSERT_EQ(fromFile.size(), 9);
    EXPECT_TRUE(fromFile.view(0) == std::string(piece - 4, 'a'));
    EXPECT_EQ(fromFile.view(1), "bb");
    EXPECT_TRUE(fromFile.view(2) == std::string(piece + 17, 'c'));
    EXPECT_EQ(fromFile.view(3), "d");
    EXPECT_TRUE(fromFile.view(4) == std::string(piece - 3, 'e'));
    // The count promises 9 entries but the data before the mark holds 5, so the remaining 4 are
    // filled with empty ones.
    for (int i = 5; i < 9; ++i)
        EXPECT_EQ(fromFile.view(i), "");
    EXPECT_TRUE(entriesOf(fromFile) == entriesOf(fromMemory));
}

// A hostile count must neither hang nor eat memory, and the user keeps the list.
TEST(ListFileReaderLimits, CountBeyondCapacityLeavesListUnchanged)
{
    Sandbox sandbox;
    // The largest signed 32-bit value still parses as a number, so the refusal comes from the
    // capacity check; one more would give "Invalid numeric input" instead.
    const std::string path = sandbox.writeFile("huge.lst", "2147483647\r\na\r\nb\r\n");
    PictureList list = makeList(kUnchanged);
    EXPECT_EQ(errorOf([&] { velmora::loadListFile(path, list); }), "Unable to insert a line");
    EXPECT_EQ(entriesOf(list), kUnchanged);

    // One above the limit, paired with the next test, which accepts the limit itself; together
    // they pin the exact boundary.
    const std::string justOver = std::to_string(PictureList::kMaxEntries + 1) + "\r\na\r\n";
    EXPECT_EQ(errorOf([&] { velmora::parseListFile(justOver, list); }), "Unable to insert a line");
    EXPECT_EQ(entriesOf(list), kUnchanged);
}

TEST(ListFileReaderLimits, CountAtCapacityFillsWithEmptyEntries)
{
    PictureList list;
    velmora::parseListFile(std::to_string(PictureList::kMaxEntries) + "\r\na\r\nb", list);
    ASSERT_EQ(list.count(), PictureList::kMaxEntries);
    EXPECT_EQ(list.view(0), "a");
    EXPECT_EQ(list.view(1), "b");
    EXPECT_EQ(list.view(2), "");
    EXPECT_EQ(list.view(list.size() - 1), "");
}

TEST(ListFileErrors, LoadReportsFileErrorsAndKeepsList)
{
    Sandbox sandbox;
    fs::create_directories(sandbox.path("folder.lst"));
    struct Case {
        std::string path;
        const char* message;
    };
    // A missing file in an existing folder and a missing folder are told apart by their messages,
    // while a folder in place of the file counts as denied access.
    std::vector<Case> cases = {
        {sandbox.path("missing.lst"), "File not found"},
        {sandbox.path("no-such-folder/a.lst"), "Invalid filename"},
        {sandbox.path("folder.lst"), "File access denied"},
    };
#ifndef _WIN32
    // A named pipe no one writes to: refused at once instead of waiting for a writer.
    ASSERT_EQ(mkfifo(sandbox.path("pipe.lst").c_str(), 0600), 0);
    cases.push_back({sandbox.path("pipe.lst"), "File access denied"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PictureList list = makeList(kUnchanged);
        EXPECT_EQ(errorOf([&] { velmora::loadListFile(c.path, list); }), c.message);
        EXPECT_EQ(entriesOf(list), kUnchanged);
    }
}

TEST(ListFileErrors, SaveReportsFileErrors)
{
    Sandbox sandbox;
    fs::create_directories(sandbox.path("folder.lst"));
    const PictureList list = makeList({"a"});
    EXPECT_EQ(errorOf([&] { velmora::saveListFile(list, sandbox.path("no-such-folder/a.lst")); }), "Invalid filename");
    EXPECT_EQ(errorOf([&] { velmora::saveListFile(list, sandbox.path("folder.lst")); }), "File access denied");
#ifndef _WIN32
    // No one reads this pipe: refused at once instead of waiting for a reader.
    ASSERT_EQ(mkfifo(sandbox.path("pipe.lst").c_str(), 0600), 0);
    EXPECT_EQ(errorOf([&] { velmora::saveListFile(list, sandbox.path("pipe.lst")); }), "File access denied");
#endif
    // Writes to this Linux device fail as if the disk were full. Systems without it skip the
    // check.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(errorOf([&] { velmora::saveListFile(list, "/dev/full"); }), "I/O error 112");
    }
}

#ifndef _WIN32
TEST(ListFileErrors, NoPermission)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind for root";
    Sandbox sandbox;
    const std::string path = sandbox.writeFile("private.lst", "1\r\na\r\n");
    fs::permissions(path, fs::perms::none);
    PictureList list = makeList(kUnchanged);
    EXPECT_EQ(errorOf([&] { velmora::loadListFile(path, list); }), "File access denied");
    EXPECT_EQ(entriesOf(list), kUnchanged);

    const std::string lockedDir = sandbox.path("locked");
    fs::create_directories(lockedDir);
    // Read and execute without write allow the folder to be entered but no file to be created in
    // it, so the refusal comes from the folder and not from an existing file.
    fs::permissions(lockedDir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(errorOf([&] { velmora::saveListFile(list, lockedDir + "/a.lst"); }), "File access denied");
}

// The file mode is honoured for root too (as the read-only attribute is on Windows).
TEST(ListFileErrors, SaveOverReadOnlyFileIsDeniedAndKeepsIt)
{
    Sandbox sandbox;
    const std::string path = sandbox.writeFile("readonly.lst", "1\r\nold\r\n");
    // No write bit for owner, group or others. Root could still open such a file for writing, so
    // the save has to look at the mode itself to refuse it.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(errorOf([&] { velmora::saveListFile(makeList({"new"}), path); }), "File access denied");
    EXPECT_EQ(Sandbox::readFile(path), "1\r\nold\r\n");
}

// RAII for a lowered file size limit, so that writing runs out of room part way like a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error code instead, so this must come before the limit is
        // lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit changes. A lowered hard limit could not be raised again by an
        // unprivileged process, and the destructor would fail to restore it.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        // The limit goes back up before the signal gets its old handler, so no write meets the low
        // limit with the default action active.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST(ListFileWriter, FailedSaveKeepsPreviousFile)
{
    Sandbox sandbox;
    const std::string previous = "2\r\n/keep/a.bmp\r\n/keep/b.jpg\r\n";
    const std::string path = sandbox.writeFile("lists/mine.lst", previous);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // About 849,000 bytes once written, far above the 65,536 allowed, so the save fails after part
    // of the data has gone out.
    Entries big;
    for (int i = 0; i < 20000; ++i)
        big.push_back("/home/user/Pictures/holiday/IMG_" + std::to_string(i) + ".jpg");
    std::optional<std::string> error;
    {
        // The limit applies to the whole process, so this scope ends before the checks, which may
        // themselves write to a redirected log or report file.
        FileSizeLimit limit(64 * 1024);
        error = errorOf([&] { velmora::saveListFile(makeList(big), path); });
    }
    EXPECT_EQ(error, "I/O error 112");
    EXPECT_EQ(Sandbox::readFile(path), previous);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left behind beside it.
    std::vector<std::string> names;
    // The list has the folder "lists" to itself, so a leftover temporary file would appear as a
    // second name.
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"mine.lst"});
}

TEST(ListFileWriter, SaveWritesThroughSymlinkAndKeepsMode)
{
    Sandbox sandbox;
    const std::string target = sandbox.writeFile("real/target.lst", "0\r\n");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    const std::string link = sandbox.path("link.lst");
    fs::create_symlink(target, link);

    velmora::saveListFile(makeList({"x"}), link);
    // is_symlink looks at the link itself, while status below follows it to the target. A save
    // that replaced the link with a regular file would fail here and leave the target at "0\r\n".
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Sandbox::readFile(target), "1\r\nx\r\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
#endif

// Such an entry would come back as several entries (or cut the list short), so the save is
// refused before the file is touched.
TEST(ListFileWriter, EntryThatCannotBeStoredIsRefused)
{
    Sandbox sandbox;
    const std::string path = sandbox.writeFile("mine.lst", "1\r\nold\r\n");
    for (const std::string bad : {"a\nb", "a\rb",
                                  "a\x1A"
                                  "b"}) {
        SCOPED_TRACE(bad);
        // The bad entry comes second, after one that can be stored, so checking entries while
        // writing them would already have changed the file. The message counts from 1, hence
        // "entry 2".
        const auto error = errorOf([&] { velmora::saveListFile(makeList({"fine", bad}), path); });
        EXPECT_EQ(error, "Cannot write " + path +
                             ": entry 2 contains a line break or a Ctrl-Z character, which a list file cannot hold");
        EXPECT_EQ(Sandbox::readFile(path), "1\r\nold\r\n");
    }
}

TEST(ListFileErrors, MessagesForSystemCodes)
{
    // Codes without a text of their own, 0 included, fall back to "I/O error" and the number. 112
    // is one of them, which is the message the full-device and size-limit tests expect; "Disk
    // full" belongs to 101.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {32, "I/O error 32"},
        {112, "I/O error 112"},
        {0, "I/O error 0"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(velmora::ioErrorMessage(code), text) << code;
}

} // namespace
