/*
 * Translates errno values into Windows error codes, and those codes into message texts. The file
 * operations report failures through the first step, so callers see one set of codes on every
 * system. Each code the errno mapping can return has its own text in systemErrorMessage, so a new
 * mapping needs a case in both switches.
 */
#include "platform/platform.h"
#include "platform/posix/Posix.h"

#include <cerrno>
#include <cstring>

namespace velmora::platform {

namespace posix {

// Takes the value rather than reading errno itself, so a caller that must close or unlink first
// can save errno beforehand, as SafeOutputFile::commit does.
std::uint32_t windowsErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return kErrorSuccess;
    case ENOENT:
        return kErrorFileNotFound;
    case ENOTDIR:
        return kErrorPathNotFound;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return kErrorAccessDenied;
    case ENOMEM:
        return kErrorNotEnoughMemory;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
        return kErrorSharingViolation;
    case EEXIST:
        return kErrorFileExists;
    case EINVAL:
        return kErrorInvalidParameter;
    case ENOSPC:
    // A spent quota and a file grown past the size limit are reported as a full disk, even if the
    // disk has space left.
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case ENOTEMPTY:
        return kErrorDirectoryNotEmpty;
    case EILSEQ:
        return kErrorInvalidName;
    case EIO:
        return 1117; // ERROR_IO_DEVICE
    case ELOOP:
        return 1921; // ERROR_CANT_RESOLVE_FILENAME
    // An errno not listed above, such as EPIPE, ends up here as 31, so a failure never turns into
    // kErrorSuccess.
    default:
        return 31; // ERROR_GEN_FAILURE
    }
}

// When creating a file, its own absence is no error, so ENOENT points to a missing folder on the
// way; other values take the common mapping.
std::uint32_t windowsErrorFromCreateErrno(int error)
{
    return error == ENOENT ? kErrorPathNotFound : windowsErrorFromErrno(error);
}

} // namespace posix

std::string systemErrorMessage(std::uint32_t code)
{
    // The texts Windows gives, so a message reads the same on every system.
    switch (code) {
    case kErrorSuccess:
        return "The operation completed successfully";
    case kErrorFileNotFound:
        return "The system cannot find the file specified";
    case kErrorPathNotFound:
        return "The system cannot find the path specified";
    case kErrorTooManyOpenFiles:
        return "The system cannot open the file";
    case kErrorAccessDenied:
        return "Access is denied";
    case kErrorNotEnoughMemory:
        return "Not enough storage is available to process this command";
    case kErrorNoMoreFiles:
        return "There are no more files";
    case kErrorWriteFault:
        return "The system cannot write to the specified device";
    case kErrorReadFault:
        return "The system cannot read from the specified device";
    // The bare numbers 31, 1117 and 1921 must match those windowsErrorFromErrno returns.
    case 31:
        return "A device attached to the system is not functioning";
    case kErrorSharingViolation:
        return "The process cannot access the file because it is being used by another process";
    case kErrorFileExists:
        return "The file exists";
    case kErrorInvalidParameter:
        return "The parameter is incorrect";
    case kErrorDiskFull:
        return "There is not enough space on the disk";
    case kErrorInvalidName:
        return "The filename, directory name, or volume label syntax is incorrect";
    case kErrorDirectoryNotEmpty:
        return "The directory is not empty";
    case kErrorFilenameTooLong:
        return "The filename or extension is too long";
    case 1117:
        return "The request could not be performed because of an I/O device error";
    case 1921:
        return "The name of the file cannot be resolved by the system";
    // Codes without a text still show their number: the 6 that InputFile::read returns with no
    // open file becomes "System error 6".
    default:
        return "System error " + std::to_string(code);
    }
}

char pathSeparator()
{
    return '/';
}

bool isPathDelimiter(char c)
{
    return c == '/';
}

} // namespace velmora::platform
