// Our declarations of the two Netsieve.dll exports the driver registration
// program calls, written from their documented arguments and results. Shared
// by the library adapter and by the stand-in library the Windows tests use.
// Both have C linkage inside the namespace nfapi, so the exported names are
// the plain function names.
#pragma once

#if defined(ORVEL_NETSIEVE_STANDIN)
#define ORVEL_NETSIEVE_API __declspec(dllexport)
#else
#define ORVEL_NETSIEVE_API __declspec(dllimport)
#endif

namespace nfapi {

// 0 is success; every other value is a failure of the library's own kind.
typedef int NF_STATUS;
enum : NF_STATUS { NF_STATUS_SUCCESS = 0, NF_STATUS_FAIL = -1 };

extern "C" {

// Registers the kernel driver whose file is `driverName` + ".sys" in the
// system's drivers directory. `driverName` is a NUL-terminated 8-bit string.
ORVEL_NETSIEVE_API NF_STATUS nf_registerDriver(const char* driverName);

// Removes the registration of that driver.
ORVEL_NETSIEVE_API NF_STATUS nf_unRegisterDriver(const char* driverName);

}  // extern "C"

}  // namespace nfapi
