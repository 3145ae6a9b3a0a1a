/*
 * Refuses the ConfigDirectory calls on Linux: they touch nothing on disk, ignore their arguments
 * and return one shared error with the Windows code kErrorNotSupported. Callers reach the single
 * instance through SystemConfigDirectory and can test for that code as they would on Windows.
 */
#include "platform/files/config_directory.h"

namespace orvel::platform {
namespace {

// The protected data directory is a Windows notion; on the host it can only
// be preset.
class UnsupportedConfigDirectory final : public ConfigDirectory {
 public:
  Result<std::string> ProgramFilesFolder() override { return unsupported(); }
  Result<std::unique_ptr<SecurityDescriptor>> SecurityDescriptorFromSddl(
      std::string_view) override {
    return unsupported();
  }
  Status MakeDirectory(std::string_view, const SecurityDescriptor*) override {
    return unsupported();
  }
  Result<std::unique_ptr<Handle>> OpenHandle(std::string_view, uint32_t, uint32_t, uint32_t,
                                             uint32_t) override {
    return unsupported();
  }
  Result<uint32_t> FileAttributes(Handle&) override { return unsupported(); }
  Result<FinalPathAnswer> FinalPathNameByHandle(Handle&, uint32_t, uint32_t) override {
    return unsupported();
  }
  Status SetKernelObjectSecurity(Handle&, uint32_t, const SecurityDescriptor&) override {
    return unsupported();
  }

 private:
  // The one Error converts to Status and to each Result type above, so all the overrides fail with
  // the same code.
  static Error unsupported() { return Error::FromWindows(kErrorNotSupported); }
};

}  // namespace

ConfigDirectory& SystemConfigDirectory() {
  static UnsupportedConfigDirectory directory;
  return directory;
}

}  // namespace orvel::platform
