// The client's packet-filter control library, Netsieve.dll: registering its
// kernel driver with the operating system and removing that registration.
// The library is outside this system and is linked at load time, so its
// adapter lives in a library of its own (orvel_platform_netsieve) that only
// the program calling it links.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::platform {

// The library's NF_STATUS: 0 is success, anything else a failure whose
// meaning is the library's own.
using NetsieveStatus = int32_t;
inline constexpr NetsieveStatus kNetsieveSuccess = 0;
inline constexpr NetsieveStatus kNetsieveFailure = -1;

class NetsieveLibrary {
 public:
  virtual ~NetsieveLibrary() = default;

  // nfapi::nf_registerDriver(name): registers the kernel driver whose file
  // is `name` + ".sys" in the system's drivers directory.
  virtual NetsieveStatus RegisterDriver(const std::string& name) = 0;

  // nfapi::nf_unRegisterDriver(name): removes that registration.
  virtual NetsieveStatus UnregisterDriver(const std::string& name) = 0;
};

// The Netsieve.dll the program was linked against (Windows build only, in
// orvel_platform_netsieve).
NetsieveLibrary& LinkedNetsieveLibrary();

}  // namespace orvel::platform
