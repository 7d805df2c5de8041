#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "picturelist/PictureList.h"

namespace velmora {

// Picture list files ("*.lst"): a count line, then one entry per line, every line ending with
// CR LF, entries stored as their bytes with no quoting.

// The text shown for a file error with the given system (Windows) error code: "File not found",
// "Invalid filename", "Too many open files", "File access denied", "Read beyond end of file",
// "Disk full", "Invalid numeric input", or "I/O error %d" for any other code.
std::string ioErrorMessage(std::uint32_t code);

// Writes `list` to `path`: the count, then each entry, each followed by CR LF, nothing else.
// The data go to a temporary file that replaces the target only once everything is written,
// so a failed save (full disk, no access) leaves the previous file as it was; an existing
// file's permissions are kept and a symbolic link is written through. A device is written
// directly. Errors raise velmora::Error with ioErrorMessage() of the system's code.
//
// An entry holding CR, LF or the end-of-file byte 1A hex cannot be stored in a list file (it
// would split into several entries or cut the list short when read back), so such a list is
// refused with an error before anything is written.
void saveListFile(const PictureList& list, const std::string& path);

// Replaces the entries of `list` with those of the list file at `path`.
//
// The reader is lenient: blanks and control bytes may precede the count; the count token is the
// next run of at most 32 bytes above 32, read by parseInteger32 (decimal or "$"/"0x" hex); the
// rest of its line is ignored. Lines end with LF or CR LF, a lone CR is dropped, the last line
// needs no line end, missing lines give empty entries, lines beyond the count are ignored and a
// count of 0 or less gives an empty list. The byte 1A hex ends the file. A file that ends before
// any count empties the list without error.
//
// Errors raise velmora::Error. These leave `list` untouched: the file cannot be opened or read
// before the count's line is complete; the count is no number ("Invalid numeric input"); the
// count exceeds PictureList::kMaxEntries ("Unable to insert a line": such a list could never be
// held, so nothing the user has is given up for it). Once the list has been cleared, a read
// error or a full list (over 1 GiB of text) stops the load and keeps the entries read so far.
//
// The file is read in chunks; memory beyond the list itself stays bounded by one chunk and one
// line.
void loadListFile(const std::string& path, PictureList& list);

// The same reader over bytes in memory (used by the tests and the fuzzer). The bytes are handed
// to the reader in pieces of `pieceBytes`, as a file is read in chunks, so that small pieces put
// line ends and count tokens across piece boundaries.
void parseListFile(std::string_view bytes, PictureList& list, std::size_t pieceBytes = SIZE_MAX);

} // namespace velmora
