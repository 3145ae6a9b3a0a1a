// The DLL-load-policy port: where the system looks for libraries loaded by
// name. One method per system call.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace orvel::platform {

inline constexpr uint32_t kLoadLibrarySearchSystem32 = 0x800;

class DllLoadPolicy {
 public:
  virtual ~DllLoadPolicy() = default;

  // SetDllDirectoryW with this text (an empty text is not a null pointer:
  // it takes the current directory out of the search order).
  virtual Status SetDllDirectory(std::string_view directory) = 0;

  // SetDefaultDllDirectories.
  virtual Status SetDefaultDllDirectories(uint32_t flags) = 0;
};

// The real process's policy; lives for the whole process.
DllLoadPolicy& SystemDllLoadPolicy();

}  // namespace orvel::platform
