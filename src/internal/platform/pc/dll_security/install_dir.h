// The native-library load policy and the verification of the installation
// directory, run before anything else of the tunnel process: no entry of the
// tree may be a reparse point or writable by a low-privilege account, and
// every native file must be in the manifest with a trusted digest.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/platform/pc/dll_security/native_manifest.h"
#include "platform/dll_load_policy.h"
#include "platform/file_security.h"

namespace orvel::dll_security {

// The check run on every entry of the walk; `entry` is null for none.
using PathCheck =
    std::function<Status(std::string_view path, const platform::DirectoryEntry* entry)>;

class InstallDir {
 public:
  InstallDir(Ports ports, platform::DllLoadPolicy& dll_policy, std::string_view build_mode);

  // Libraries loaded by name come from the system directory only, never
  // from the current directory.
  Status InitDllLoadPolicy();

  // verifyInstallDir over the executable's directory with `manifest` and
  // verifyPathSecurity; nothing is checked in debug mode.
  Status VerifyInstallDirSecurity(const nativeManifestMap& manifest);

  // Walks `root` depth-first in name order without following links and
  // stops at the first entry that fails `check` (none: no per-entry check)
  // or is a native file without a trusted manifest row.
  Status verifyInstallDir(std::string_view root, const nativeManifestMap& manifest,
                          const PathCheck& check);

  // No reparse point, a DACL, and no write right for a low-privilege
  // trustee.
  Status verifyPathSecurity(std::string_view path, const platform::DirectoryEntry* entry);
  Status verifyNoReparsePoint(std::string_view path, const platform::DirectoryEntry* entry);

  NativeFiles& nativeFiles() { return native_; }

 private:
  Status walk(const std::string& root, const std::string& path,
              const platform::DirectoryEntry& entry, const nativeManifestMap& manifest,
              const PathCheck& check);

  Ports ports_;
  platform::DllLoadPolicy& dll_policy_;
  NativeFiles native_;
};

// The accounts other than those that may write the installation directory
// (and the process's own) that the DACL of the file at `path` lets read its
// content; "WD" for a null DACL.
Result<std::vector<std::string>> otherReaders(platform::FileSecurity& security,
                                              std::string_view path);

// Over the real system, the compiled-in manifest and this build's mode. The
// check behind them lives until the process ends, and with it every
// verified native file stays open, so none can be swapped before it is
// loaded.
Status InitDllLoadPolicy();
Status VerifyInstallDirSecurity();

}  // namespace orvel::dll_security
