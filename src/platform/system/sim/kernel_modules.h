// Loaded kernel modules and file version resources in memory. The module
// list is laid out as the system lays it out (a 32-bit count padded to 8
// bytes, then 296-byte records with the file name's offset at 38 and the
// 8-bit path at 40), and a version block is a real VS_VERSIONINFO whose
// fixed information VerQueryRootValue finds on its own.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/call_faults.h"
#include "platform/system/file_versions.h"
#include "platform/system/module_list.h"

namespace orvel::platform::sim {

class KernelModules final : public ModuleList {
 public:
  // A module with its full path, such as
  // "\SystemRoot\System32\drivers\netkvm.sys".
  void AddModule(std::string path);
  // Every query answers this status.
  void FailWith(uint32_t status);
  int Queries() const;

  SystemInformation NtQuerySystemInformation(uint32_t info_class, uint32_t buffer_length) override;

  // With faults, each call is recorded there and can be failed (set
  // before the first call).
  CallFaults* faults = nullptr;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::optional<uint32_t> failure_;
  int queries_ = 0;
};

class VersionResources final : public FileVersions {
 public:
  // The file at `path` (as the caller names it) has this version, given as
  // its four 16-bit parts.
  void SetVersion(std::string path, uint16_t major, uint16_t minor, uint16_t build,
                  uint16_t revision);
  std::vector<std::string> Queried() const;

  Result<uint32_t> VersionInfoSize(std::string_view path) override;
  Result<std::vector<uint8_t>> VersionInfo(std::string_view path, uint32_t size) override;
  Result<FixedFileVersion> QueryRootValue(std::span<const uint8_t> block) override;

  // With faults, each call is recorded there and can be failed (set
  // before the first call).
  CallFaults* faults = nullptr;

 private:
  std::optional<std::vector<uint8_t>> block(std::string_view path) const;

  mutable std::mutex mutex_;
  std::map<std::string, FixedFileVersion> versions_;
  std::vector<std::string> queried_;
};

}  // namespace orvel::platform::sim
