// Host build: the system texts of the Windows error codes this program and
// its tests use, as Windows words them, so messages read the same on both.
#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvel {

// Looks the code up in a fixed table and returns its sentence without a trailing line break, the
// same form the Windows build returns after stripping CR and LF. A code that is not listed still
// gets a text from the default branch, so the result is never empty. A code whose wording matters
// to a message or a test needs its own case here.
std::string WindowsErrorText(uint32_t code) {
  switch (code) {
    // Zero is the Windows success code; it gets its sentence like any other value, not an empty
    // string.
    case 0:
      return "The operation completed successfully.";
    case 1:
      return "Incorrect function.";
    case 2:
      return "The system cannot find the file specified.";
    case 3:
      return "The system cannot find the path specified.";
    case 5:
      return "Access is denied.";
    case 6:
      return "The handle is invalid.";
    case 8:
      return "Not enough memory resources are available to process this command.";
    case 13:
      return "The data is invalid.";
    case 32:
      return "The process cannot access the file because it is being used by another process.";
    case 50:
      return "The request is not supported.";
    case 87:
      return "The parameter is incorrect.";
    case 109:
      return "The pipe has been ended.";
    case 122:
      return "The data area passed to a system call is too small.";
    case 126:
      return "The specified module could not be found.";
    case 127:
      return "The specified procedure could not be found.";
    case 154:
      // Adjacent literals are joined into one string, so the space that ends the first part must
      // stay or two words run together.
      return "The volume label you entered exceeds the label character limit of the target file "
             "system.";
    // 183 and 5010 both report that something already exists, but they are separate codes and keep
    // separate sentences.
    case 183:
      return "Cannot create a file when that file already exists.";
    case 995:
      return "The I/O operation has been aborted because of either a thread exit or an "
             "application request.";
    case 1052:
      return "The requested control is not valid for this service.";
    case 1060:
      return "The specified service does not exist as an installed service.";
    case 1062:
      return "The service has not been started.";
    case 1063:
      return "The service process could not connect to the service controller.";
    case 1066:
      return "The service has returned a service-specific error code.";
    case 1168:
      return "Element not found.";
    case 1300:
      return "Not all privileges or groups referenced are assigned to the caller.";
    case 1309:
      return "An attempt has been made to operate on an impersonation token by a thread that is "
             "not currently impersonating a client.";
    case 1313:
      return "A specified privilege does not exist.";
    case 1319:
      return "The specified group does not exist.";
    case 4319:
      return "The device is not ready for use.";
    case 5010:
      return "The object already exists.";
    case 14109:
      return "The requested command failed.";
    // 11001 and 11002 are Windows Sockets codes for a failed host lookup. They share one number
    // space with the system codes, so the same switch serves them.
    case 11001:
      return "No such host is known.";
    case 11002:
      return "This is usually a temporary error during hostname resolution and means that the "
             "local server did not receive a response from an authoritative server.";
    // The number is written in decimal, as in the Windows build's fallback: 0x22334455 gives
    // "winapi error #573785173".
    default:
      return "winapi error #" + std::to_string(code);
  }
}

}  // namespace orvel
