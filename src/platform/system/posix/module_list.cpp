// The host has no Windows kernel modules to list, nor version resources.
#include "platform/system/module_list.h"
#include "platform/system/file_versions.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

constexpr uint32_t kStatusNotImplemented = 0xC0000002;

class NoModuleList final : public ModuleList {
 public:
  SystemInformation NtQuerySystemInformation(uint32_t, uint32_t) override {
    // The status differs from kStatusInfoLengthMismatch, so a caller that enlarges its buffer on
    // that code stops after one call; both arguments are ignored.
    return SystemInformation{kStatusNotImplemented, {}, 0};
  }
};

class NoFileVersions final : public FileVersions {
 public:
  Result<uint32_t> VersionInfoSize(std::string_view) override {
    // Failure travels in the Result, so a caller can tell it from a size of 0.
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<std::vector<uint8_t>> VersionInfo(std::string_view, uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<FixedFileVersion> QueryRootValue(std::span<const uint8_t>) override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

}  // namespace

ModuleList& SystemModuleList() {
  // Built on the first call, even when threads race for it; later calls return the same object,
  // which callers must not delete.
  static NoModuleList list;
  return list;
}

FileVersions& SystemFileVersions() {
  static NoFileVersions versions;
  return versions;
}

}  // namespace orvel::platform
