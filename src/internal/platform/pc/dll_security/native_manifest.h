// The release's manifest of native files (libraries and drivers) with their
// trusted SHA-256 digests, and the checks that tie a file of the
// installation directory to its row: the row's key, keeping looked-up paths
// inside the installation directory, and the digest comparison.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files/file_io.h"
#include "platform/process/process_environment.h"
#include "platform/security/file_security.h"

namespace orvel::dll_security {

struct nativeManifestEntry {
  std::string RelPath;              // "/"-separated, the file's own letter case
  std::vector<std::string> SHA256;  // 64 hexadecimal digits each
};

// By normalizeManifestKey of RelPath.
using nativeManifestMap = std::map<std::string, nativeManifestEntry>;

// The table the build compiled in from the release's manifest file. Built
// during static initialisation and read-only afterwards.
const nativeManifestMap& NativeManifest();

// Builds a map from rows (keys by normalizeManifestKey); a row whose path
// is rejected is left out.
nativeManifestMap MakeNativeManifest(const std::vector<nativeManifestEntry>& rows);

// A relative path as a manifest key: trimmed, "/" separators, cleaned, lower
// case. Rejects empty, absolute and escaping paths.
Result<std::string> normalizeManifestKey(std::string_view path);

// Whether a file name has the extension ".dll" or ".sys" (any letter case).
bool shouldVerifyNativeFile(std::string_view name);

struct Ports {
  platform::ProcessEnvironment* environment;  // executable path, absolute paths
  platform::FileIo* files;                    // file content and attributes
  platform::FileSecurity* security;           // listings, links, descriptors
};

Ports SystemPorts();

// The checks of one installation directory over a set of ports. `build_mode`
// "debug" (exactly) skips reading file contents.
class NativeFiles {
 public:
  NativeFiles(Ports ports, std::string_view build_mode);

  // Fails when `path` lies outside `root` (both made absolute first).
  Status ensurePathInRoot(std::string_view root, std::string_view path);

  // The absolute path of the manifest row for `relative_path`, under `root`;
  // fails when the row is missing or the file does not exist.
  Result<std::string> nativeAbsPath(std::string_view root, std::string_view relative_path,
                                    const nativeManifestMap& manifest);

  // The file's SHA-256 as 64 lower-case hexadecimal digits, read in fixed
  // pieces through the file port.
  Result<std::string> sha256File(std::string_view path);

  // Success when the file is listed, lies under `root`, exists and has one of
  // its row's digests.
  Status verifyManifestHash(std::string_view root, std::string_view relative_path,
                            const nativeManifestMap& manifest);

  // Success when the entry open as `entry` at `path`, which must lie under
  // `root`, has one of `row`'s digests: the entry itself is read through
  // its handle, whatever name its row has.
  Status verifyEntryHash(std::string_view root, std::string_view path, platform::EntryHandle& entry,
                         const nativeManifestEntry& row);

  // Keeps a verified entry open, shared for reading only, until released:
  // nobody can rewrite, delete or replace it before the program loads it,
  // and the file hashed is the file loaded.
  void holdEntry(std::unique_ptr<platform::EntryHandle> entry) {
    held_entries_.push_back(std::move(entry));
  }

  // The files verified by verifyManifestHash, each held open from its
  // verification on, and the entries held. They close with this object.
  size_t heldFiles() const { return held_.size() + held_entries_.size(); }
  void releaseHeldFiles() {
    held_.clear();
    held_entries_.clear();
  }

  const Ports& ports() const { return ports_; }
  bool debugMode() const { return debug_; }

 private:
  // The SHA-256 of what `read` gives until it gives nothing.
  Result<std::string> sha256Read(const std::function<Result<size_t>(char*, size_t)>& read);
  Status compareDigest(const std::string& digest, const nativeManifestEntry& row);
  // Hashes the open file at `path` and compares with `row`'s digests.
  Status verifyOpenFile(std::unique_ptr<platform::File> file, const nativeManifestEntry& row);

  Ports ports_;
  bool debug_;
  std::vector<char> buffer_;
  std::vector<std::unique_ptr<platform::File>> held_;
  std::vector<std::unique_ptr<platform::EntryHandle>> held_entries_;
};

}  // namespace orvel::dll_security
