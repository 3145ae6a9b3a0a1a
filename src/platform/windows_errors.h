// The Windows error codes that the ports, the adapters and the simulated
// Windows name. One list, so that two files of one library never define the
// same code twice (the unity build puts them into one translation unit) and
// a code cannot drift between the adapter that reports it and the
// simulation that imitates it.
#pragma once

#include <cstdint>

namespace orvel::platform {

inline constexpr uint32_t kErrorInvalidFunction = 1;             // ERROR_INVALID_FUNCTION
inline constexpr uint32_t kErrorFileNotFound = 2;                // ERROR_FILE_NOT_FOUND
inline constexpr uint32_t kErrorPathNotFound = 3;                // ERROR_PATH_NOT_FOUND
inline constexpr uint32_t kErrorAccessDenied = 5;                // ERROR_ACCESS_DENIED
inline constexpr uint32_t kErrorInvalidHandle = 6;               // ERROR_INVALID_HANDLE
inline constexpr uint32_t kErrorInvalidData = 13;                // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorGenFailure = 31;                 // ERROR_GEN_FAILURE
inline constexpr uint32_t kErrorSharingViolation = 32;           // ERROR_SHARING_VIOLATION
inline constexpr uint32_t kErrorNotSupported = 50;               // ERROR_NOT_SUPPORTED
inline constexpr uint32_t kErrorInvalidParameter = 87;           // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorBrokenPipe = 109;                // ERROR_BROKEN_PIPE
inline constexpr uint32_t kErrorBufferOverflow = 111;            // ERROR_BUFFER_OVERFLOW
inline constexpr uint32_t kErrorInsufficientBuffer = 122;        // ERROR_INSUFFICIENT_BUFFER
inline constexpr uint32_t kErrorModNotFound = 126;               // ERROR_MOD_NOT_FOUND
inline constexpr uint32_t kErrorProcNotFound = 127;              // ERROR_PROC_NOT_FOUND
inline constexpr uint32_t kErrorLabelTooLong = 154;              // ERROR_LABEL_TOO_LONG
inline constexpr uint32_t kErrorAlreadyExists = 183;             // ERROR_ALREADY_EXISTS
inline constexpr uint32_t kErrorOperationAborted = 995;          // ERROR_OPERATION_ABORTED
inline constexpr uint32_t kErrorKeyDeleted = 1018;               // ERROR_KEY_DELETED
inline constexpr uint32_t kErrorInvalidServiceControl = 1052;    // ERROR_INVALID_SERVICE_CONTROL
inline constexpr uint32_t kErrorServiceAlreadyRunning = 1056;    // ERROR_SERVICE_ALREADY_RUNNING
inline constexpr uint32_t kErrorServiceDoesNotExist = 1060;      // ERROR_SERVICE_DOES_NOT_EXIST
inline constexpr uint32_t kErrorServiceCannotAcceptCtrl = 1061;  // ERROR_SERVICE_CANNOT_ACCEPT_CTRL
inline constexpr uint32_t kErrorServiceNotActive = 1062;         // ERROR_SERVICE_NOT_ACTIVE
inline constexpr uint32_t kErrorFailedServiceControllerConnect =
    1063;  // ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
inline constexpr uint32_t kErrorServiceSpecificError = 1066;   // ERROR_SERVICE_SPECIFIC_ERROR
inline constexpr uint32_t kErrorNotFound = 1168;               // ERROR_NOT_FOUND
inline constexpr uint32_t kErrorUserMappedFile = 1224;         // ERROR_USER_MAPPED_FILE
inline constexpr uint32_t kErrorProtocolUnreachable = 1233;    // ERROR_PROTOCOL_UNREACHABLE
inline constexpr uint32_t kErrorUnknownRevision = 1305;        // ERROR_UNKNOWN_REVISION
inline constexpr uint32_t kErrorNoSuchPrivilege = 1313;        // ERROR_NO_SUCH_PRIVILEGE
inline constexpr uint32_t kErrorNoSuchGroup = 1319;            // ERROR_NO_SUCH_GROUP
inline constexpr uint32_t kErrorResourceTypeNotFound = 1813;   // ERROR_RESOURCE_TYPE_NOT_FOUND
inline constexpr uint32_t kErrorObjectNotFound = 4312;         // ERROR_OBJECT_NOT_FOUND
inline constexpr uint32_t kErrorObjectAlreadyExists = 5010;    // ERROR_OBJECT_ALREADY_EXISTS
inline constexpr uint32_t kErrorGenericCommandFailed = 14109;  // ERROR_GENERIC_COMMAND_FAILED

}  // namespace orvel::platform
