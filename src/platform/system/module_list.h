// The list of loaded kernel modules (NtQuerySystemInformation with the
// system module information class), as the raw bytes the system returns;
// the caller decides the buffer size and reads the records.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::platform {

inline constexpr uint32_t kSystemModuleInformation = 11;
inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusInfoLengthMismatch = 0xC0000004;

struct SystemInformation {
  uint32_t status = 0;         // the NTSTATUS
  std::vector<uint8_t> data;   // the buffer as filled, `buffer_length` bytes
  uint32_t return_length = 0;  // what the system reported as needed or used
};

class ModuleList {
 public:
  virtual ~ModuleList() = default;
  // NtQuerySystemInformation(info_class, buffer of buffer_length bytes).
  virtual SystemInformation NtQuerySystemInformation(uint32_t info_class,
                                                     uint32_t buffer_length) = 0;
};

// The system's (on the host: STATUS_NOT_IMPLEMENTED). Lives for the process.
ModuleList& SystemModuleList();

}  // namespace orvel::platform
