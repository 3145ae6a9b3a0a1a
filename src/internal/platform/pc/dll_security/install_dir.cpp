#include "internal/platform/pc/dll_security/install_dir.h"

#include <algorithm>
#include <vector>

#include "base/format.h"
#include "base/windows_path.h"
#include "descriptor_reader/descriptor_check.h"
#include "internal/platform/pc/config/build_settings.h"

namespace orvel::dll_security {
namespace {

// The native files this process loads, by manifest key: they stay open
// after the walk, until the process ends.
constexpr std::string_view kLoadedNativeFiles[] = {"wireguard.dll"};

bool Loaded(std::string_view key) {
  for (std::string_view loaded : kLoadedNativeFiles) {
    if (key == loaded) return true;
  }
  return false;
}

// A directory the walk may enter: links are never followed, whether the
// listing or the handle tells of one.
bool Descends(const platform::DirectoryEntry& listed, const platform::FileAttributeTag& tag) {
  return (tag.attributes & platform::kFileAttributeDirectory) != 0 &&
         ((tag.attributes | listed.attributes) & platform::kFileAttributeReparsePoint) == 0;
}

// A name Win32 would change on its way to the file system: it drops
// trailing dots and blanks, so such an entry would be checked as another.
bool UnsupportedName(std::string_view name) {
  return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// The path in the "\\?\" form, which the system takes as it is.
std::string LongPath(std::string_view path) {
  if (path.starts_with("\\\\?\\")) return std::string(path);
  if (path.starts_with("\\\\")) return "\\\\?\\UNC\\" + std::string(path.substr(2));
  return "\\\\?\\" + std::string(path);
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
  return verifyInstallDir(
      root, manifest,
      [this](std::string_view path, const platform::DirectoryEntry* entry,
             platform::EntryHandle& handle) { return verifyPathSecurity(path, entry, handle); });
}

Status InstallDir::verifyInstallDir(std::string_view root_path, const nativeManifestMap& manifest,
                                    const PathCheck& check) {
  Result<std::string> root = ports_.environment->FullPathName(root_path);
  if (!root.ok()) return std::move(root).error();
  // A new walk verifies, and holds, every file again.
  native_.releaseHeldFiles();
  Result<std::unique_ptr<platform::EntryHandle>> handle =
      ports_.security->OpenEntry(LongPath(*root), /*share_read_only=*/false);
  if (!handle.ok()) return std::move(handle).error();
  Result<platform::FileAttributeTag> tag = (*handle)->AttributeTag();
  if (!tag.ok()) return std::move(tag).error();
  platform::DirectoryEntry entry;
  entry.name = *root;
  entry.attributes = tag->attributes;
  entry.reparse_tag = tag->reparse_tag;
  return walk(*root, *root, entry, std::move(*handle), manifest, check);
}

Status InstallDir::walk(const std::string& root, const std::string& path,
                        const platform::DirectoryEntry& entry,
                        std::unique_ptr<platform::EntryHandle> handle,
                        const nativeManifestMap& manifest, const PathCheck& check) {
  Result<platform::FileAttributeTag> tag = handle->AttributeTag();
  if (!tag.ok()) return std::move(tag).error();
  // What was opened must be what the listing named: a file, or a
  // directory. A reparse point is judged by the check and never entered
  // (under Wine the listing and the handle may differ on what a link is).
  const bool reparse =
      ((tag->attributes | entry.attributes) & platform::kFileAttributeReparsePoint) != 0;
  if (!reparse && ((tag->attributes ^ entry.attributes) & platform::kFileAttributeDirectory) != 0) {
    return Errorf("entry changed during the check: %s", path);
  }
  if (check) ORVEL_RETURN_IF_ERROR(check(path, &entry, *handle));
  if ((tag->attributes & platform::kFileAttributeDirectory) == 0 &&
      shouldVerifyNativeFile(entry.name)) {
    Result<std::string> relative = WindowsPathRel(root, path);
    if (!relative.ok()) return std::move(relative).error();
    Result<std::string> key = normalizeManifestKey(*relative);
    if (!key.ok()) return std::move(key).error();
    auto row = manifest.find(*key);
    if (row == manifest.end()) return Errorf("native dll is not in manifest: %s", *relative);
    // The entry found is hashed through its handle, not the row's own name:
    // a name that only normalises to a listed one (" wireguard.dll") must
    // pass on its own content.
    ORVEL_RETURN_IF_ERROR(native_.verifyEntryHash(root, path, *handle, row->second));
    if (Loaded(*key)) native_.holdEntry(std::move(handle));
    return Ok();
  }
  if (!Descends(entry, *tag)) return Ok();

  Result<std::vector<platform::DirectoryEntry>> children = handle->List();
  if (!children.ok()) return std::move(children).error();
  std::sort(children->begin(), children->end(),
            [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
              return a.name < b.name;
            });
  for (const platform::DirectoryEntry& child : *children) {
    const std::string child_path = WindowsPathJoin(path, child.name);
    if (UnsupportedName(child.name)) return Errorf("unsupported name: %s", child_path);
    const bool native = (child.attributes & platform::kFileAttributeDirectory) == 0 &&
                        shouldVerifyNativeFile(child.name);
    Result<std::unique_ptr<platform::EntryHandle>> opened =
        ports_.security->OpenEntry(LongPath(child_path), /*share_read_only=*/native);
    if (!opened.ok()) return std::move(opened).error();
    ORVEL_RETURN_IF_ERROR(walk(root, child_path, child, std::move(*opened), manifest, check));
  }
  return Ok();
}

Status InstallDir::verifyPathSecurity(std::string_view path, const platform::DirectoryEntry* entry,
                                      platform::EntryHandle& handle) {
  ORVEL_RETURN_IF_ERROR(verifyNoReparsePoint(path, entry, handle));
  Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor =
      handle.SecurityInfo(platform::kOwnerSecurityInformation | platform::kDaclSecurityInformation);
  if (!descriptor.ok()) {
    return Errorf("read security descriptor failed: %s: %w", path, descriptor.error());
  }
  Result<std::string> account = ports_.security->ProcessAccountSid();
  if (!account.ok()) return Errorf("read process account failed: %w", account.error());
  return verifyDescriptor(*ports_.security, descriptor->get(), path, *account);
}

Status InstallDir::verifyNoReparsePoint(std::string_view path,
                                        const platform::DirectoryEntry* entry,
                                        platform::EntryHandle& handle) {
  Result<platform::FileAttributeTag> tag = handle.AttributeTag();
  if (!tag.ok()) return std::move(tag).error();
  const uint32_t listed = entry != nullptr ? entry->attributes : 0;
  if (((tag->attributes | listed) & platform::kFileAttributeReparsePoint) != 0) {
    return Errorf("reparse point is not allowed: %s", path);
  }
  return Ok();
}

namespace {

// The process's own check, alive until the process ends: it holds the
// verified native files the process loads open until then.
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
