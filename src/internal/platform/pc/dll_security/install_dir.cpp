#include "internal/platform/pc/dll_security/install_dir.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/windows_path.h"
#include "internal/platform/pc/config/build_settings.h"
#include "internal/platform/pc/dll_security/sddl_rights.h"

namespace orvel::dll_security {
namespace {

// Every kind of information the text form can hold; the descriptor read
// holds only the owner and the DACL, so that is all the text shows.
constexpr uint32_t kAllSecurityInformation = 0xFF;

bool IsLink(const platform::FileAttributeTag& info) {
  return (info.attributes & platform::kFileAttributeReparsePoint) != 0 &&
         (info.reparse_tag == platform::kReparseTagSymlink ||
          info.reparse_tag == platform::kReparseTagMountPoint);
}

// A directory the walk may enter: links are never followed.
bool Descends(const platform::DirectoryEntry& entry) {
  return (entry.attributes & platform::kFileAttributeDirectory) != 0 &&
         (entry.attributes & platform::kFileAttributeReparsePoint) == 0;
}

}  // namespace

InstallDir::InstallDir(Ports ports, platform::DllLoadPolicy& dll_policy,
                       std::string_view build_mode)
    : ports_(ports), dll_policy_(dll_policy), native_(ports, build_mode) {}

Status InstallDir::InitDllLoadPolicy() {
  ORVEL_RETURN_IF_ERROR(dll_policy_.SetDllDirectory(""));
  return dll_policy_.SetDefaultDllDirectories(platform::kLoadLibrarySearchSystem32);
}

Status InstallDir::VerifyInstallDirSecurity(const nativeManifestMap& manifest) {
  Result<std::string> executable = ports_.environment->ExecutablePath();
  if (!executable.ok()) return std::move(executable).error();
  Result<std::string> absolute = ports_.environment->FullPathName(*executable);
  if (!absolute.ok()) return std::move(absolute).error();
  const std::string root = WindowsPathDir(*absolute);
  if (native_.debugMode()) return Ok();
  return verifyInstallDir(root, manifest,
                          [this](std::string_view path, const platform::DirectoryEntry* entry) {
                            return verifyPathSecurity(path, entry);
                          });
}

Status InstallDir::verifyInstallDir(std::string_view root_path, const nativeManifestMap& manifest,
                                    const PathCheck& check) {
  Result<std::string> root = ports_.environment->FullPathName(root_path);
  if (!root.ok()) return std::move(root).error();
  // A new walk verifies, and holds, every file again.
  native_.releaseHeldFiles();
  Result<platform::FileAttributeTag> info =
      ports_.security->GetFileAttributeTag(*root, /*follow_links=*/false);
  if (!info.ok()) return std::move(info).error();
  platform::DirectoryEntry entry;
  entry.name = *root;
  entry.attributes = info->attributes;
  entry.reparse_tag = info->reparse_tag;
  return walk(*root, *root, entry, manifest, check);
}

Status InstallDir::walk(const std::string& root, const std::string& path,
                        const platform::DirectoryEntry& entry, const nativeManifestMap& manifest,
                        const PathCheck& check) {
  if (check) ORVEL_RETURN_IF_ERROR(check(path, &entry));
  if ((entry.attributes & platform::kFileAttributeDirectory) == 0 &&
      shouldVerifyNativeFile(entry.name)) {
    Result<std::string> relative = WindowsPathRel(root, path);
    if (!relative.ok()) return std::move(relative).error();
    Result<std::string> key = normalizeManifestKey(*relative);
    if (!key.ok()) return std::move(key).error();
    auto row = manifest.find(*key);
    if (row == manifest.end()) return Errorf("native dll is not in manifest: %s", *relative);
    // The entry found is hashed, not the row's own name: a name that only
    // normalises to a listed one (" wireguard.dll") must pass on its own
    // content.
    return native_.verifyFileHash(root, path, row->second);
  }
  if (!Descends(entry)) return Ok();

  Result<std::vector<platform::DirectoryEntry>> children = ports_.security->ListDirectory(path);
  if (!children.ok()) return std::move(children).error();
  std::sort(children->begin(), children->end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
              return a.name < b.name;
            });
  for (const platform::DirectoryEntry& child : *children) {
    ORVEL_RETURN_IF_ERROR(walk(root, WindowsPathJoin(path, child.name), child, manifest, check));
  }
  return Ok();
}

Status InstallDir::verifyPathSecurity(std::string_view path,
                                      const platform::DirectoryEntry* entry) {
  ORVEL_RETURN_IF_ERROR(verifyNoReparsePoint(path, entry));
  Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor =
      ports_.security->GetNamedSecurityInfo(
          path, platform::kSeFileObject,
          platform::kOwnerSecurityInformation | platform::kDaclSecurityInformation);
  if (!descriptor.ok()) {
    return Errorf("read security descriptor failed: %s: %w", path, descriptor.error());
  }
  if (*descriptor == nullptr) return Errorf("missing security descriptor: %s", path);
  Result<platform::DaclPresence> dacl = ports_.security->GetSecurityDescriptorDacl(**descriptor);
  if (!dacl.ok()) return Errorf("read dacl failed: %s: %w", path, dacl.error());
  if (!dacl->present) {
    return Errorf("read dacl failed: %s: %w", path,
                  Error::FromWindows(platform::kErrorObjectNotFound));
  }
  if (dacl->null) return Errorf("empty dacl is not allowed: %s", path);
  Result<std::string> sddl = ports_.security->ConvertSecurityDescriptorToStringSecurityDescriptor(
      **descriptor, platform::kSddlRevision1, kAllSecurityInformation);
  if (!sddl.ok() || sddl->empty()) return Errorf("convert security descriptor failed: %s", path);
  Result<std::string> account = ports_.security->ProcessAccountSid();
  if (!account.ok()) return Errorf("read process account failed: %w", account.error());
  const LowPrivilegeWrite write = lowPrivilegeWriteInSDDL(*sddl, *account);
  if (write.found) {
    return Errorf("low privilege trustee has write access: %s: %s", path, write.trustee);
  }
  return Ok();
}

Status InstallDir::verifyNoReparsePoint(std::string_view path,
                                        const platform::DirectoryEntry* entry) {
  if (entry != nullptr) {
    Result<platform::FileAttributeTag> info =
        ports_.security->GetFileAttributeTag(path, /*follow_links=*/false);
    if (!info.ok()) return std::move(info).error();
    if (IsLink(*info)) return Errorf("reparse point is not allowed: %s", path);
  }
  Result<uint32_t> attributes = ports_.files->GetAttributes(path);
  if (!attributes.ok()) return std::move(attributes).error();
  if ((*attributes & platform::kFileAttributeReparsePoint) != 0) {
    return Errorf("reparse point is not allowed: %s", path);
  }
  return Ok();
}

Result<std::vector<std::string>> otherReaders(platform::FileSecurity& security,
                                              std::string_view path) {
  Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor =
      security.GetNamedSecurityInfo(path, platform::kSeFileObject,
                                    platform::kDaclSecurityInformation);
  if (!descriptor.ok()) return std::move(descriptor).error();
  if (*descriptor == nullptr) return Errorf("missing security descriptor: %s", path);
  Result<platform::DaclPresence> dacl = security.GetSecurityDescriptorDacl(**descriptor);
  if (!dacl.ok()) return std::move(dacl).error();
  if (dacl->present && dacl->null) return std::vector<std::string>{"WD"};
  Result<std::string> sddl = security.ConvertSecurityDescriptorToStringSecurityDescriptor(
      **descriptor, platform::kSddlRevision1, kAllSecurityInformation);
  if (!sddl.ok()) return std::move(sddl).error();
  Result<std::string> account = security.ProcessAccountSid();
  if (!account.ok()) return std::move(account).error();
  return readersInSDDL(*sddl, *account);
}

namespace {

// The process's own check, alive until the process ends: it holds the
// verified native files open until then.
InstallDir& ProcessInstallDir() {
  static InstallDir* install_dir =
      new InstallDir(SystemPorts(), platform::SystemDllLoadPolicy(), config::BuildMode);
  return *install_dir;
}

}  // namespace

Status InitDllLoadPolicy() { return ProcessInstallDir().InitDllLoadPolicy(); }

Status VerifyInstallDirSecurity() {
  return ProcessInstallDir().VerifyInstallDirSecurity(NativeManifest());
}

}  // namespace orvel::dll_security
