// The native-library load policy and the verification of the installation
// directory, run before anything else of the tunnel process: no entry of the
// tree may be a reparse point, owned or writable by an account other than
// those that already control the service, and
// every native file must be in the manifest with a trusted digest.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "internal/platform/pc/dll_security/native_manifest.h"
#include "platform/process/dll_load_policy.h"
#include "platform/security/file_security.h"

namespace orvel::dll_security {

// The check run on every entry of the walk, with the entry as the listing
// gave it and the handle the walk opened it with.
using PathCheck = std::function<Status(std::string_view path, const platform::DirectoryEntry* entry,
                                       platform::EntryHandle& handle)>;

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
  // stops at the first entry that fails `check` (none: no per-entry check),
  // has a name Win32 would change, or is a native file without a trusted
  // manifest row. Each entry is opened once, by its exact "\\?\" path and
  // without following a reparse point; its check, listing and hash go
  // through that handle. Afterwards only the native files this process
  // loads stay open.
  Status verifyInstallDir(std::string_view root, const nativeManifestMap& manifest,
                          const PathCheck& check);

  // Through the entry's handle: no reparse point (neither the listing's
  // `entry`, if given, nor the handle tells of one), a DACL, no write right
  // for anyone but the trusted accounts, and a trusted owner.
  Status verifyPathSecurity(std::string_view path, const platform::DirectoryEntry* entry,
                            platform::EntryHandle& handle);
  Status verifyNoReparsePoint(std::string_view path, const platform::DirectoryEntry* entry,
                              platform::EntryHandle& handle);

  NativeFiles& nativeFiles() { return native_; }

 private:
  Status walk(const std::string& root, const std::string& path,
              const platform::DirectoryEntry& entry, std::unique_ptr<platform::EntryHandle> handle,
              const nativeManifestMap& manifest, const PathCheck& check);

  Ports ports_;
  platform::DllLoadPolicy& dll_policy_;
  NativeFiles native_;
};

// Over the real system, the compiled-in manifest and this build's mode. The
// check behind them lives until the process ends, and with it the verified
// native files the process loads (wireguard.dll) stay open, so none can be
// swapped before it is loaded.
Status InitDllLoadPolicy();
Status VerifyInstallDirSecurity();

}  // namespace orvel::dll_security
