// File version resources: the size of a file's version block, the block
// itself, and the fixed file information at its root ("\").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvel::platform {

// VS_FIXEDFILEINFO's file version words.
struct FixedFileVersion {
  uint32_t file_version_ms = 0;
  uint32_t file_version_ls = 0;
};

class FileVersions {
 public:
  virtual ~FileVersions() = default;
  // GetFileVersionInfoSizeW(path); 0 gives the thread's last error.
  virtual Result<uint32_t> VersionInfoSize(std::string_view path) = 0;
  // GetFileVersionInfoW(path, 0, size, buffer).
  virtual Result<std::vector<uint8_t>> VersionInfo(std::string_view path, uint32_t size) = 0;
  // VerQueryValueW(block, "\\"): the fixed file information.
  virtual Result<FixedFileVersion> QueryRootValue(std::span<const uint8_t> block) = 0;
};

// The system's (on the host every call fails). Lives for the process.
FileVersions& SystemFileVersions();

}  // namespace orvel::platform
