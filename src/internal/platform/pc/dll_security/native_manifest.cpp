/*
 * Checks native files against a manifest of relative paths and SHA-256 digests. Manifest rows and
 * looked-up paths pass through the same normalizeManifestKey, so case and separator style do not
 * affect a match. verifyManifestHash finds, opens and keeps a file by itself, while
 * verifyEntryHash hashes through a handle the caller already has and leaves keeping it to the
 * caller. Both end in sha256Read and compareDigest, and debug mode skips the hashing in both. All
 * hashing in one NativeFiles shares buffer_, so it must not run on two threads at once.
 */
#include "internal/platform/pc/dll_security/native_manifest.h"

#include <gcrypt.h>

#include <mutex>

#include "base/fatal.h"
#include "base/format.h"
#include "base/gcrypt_init.h"
#include "base/windows_path.h"
#include "internal/platform/pc/config/build_names.h"
#include "shared/process/log_text.h"

namespace orvel::dll_security {
namespace {

// Files are hashed in pieces of this size, never read whole.
constexpr size_t kHashPiece = 256 * 1024;

// Only A to Z change, whatever the locale, so the bytes of multi-byte characters pass through
// intact.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // Equal sizes are also what makes indexing b by a's length valid below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Lexical cleaning of a "/"-separated relative path: repeated separators
// collapse, "." elements drop, ".." cancels the element before it (and stays
// when there is none).
std::string CleanSlashPath(std::string_view path) {
  std::vector<std::string_view> kept;
  size_t i = 0;
  // The bound is inclusive so that the end of the text closes the last element. For "a/" the
  // second round starts at 2, finds an empty element and drops it; i then becomes 3 and the loop
  // ends.
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(i, end - i);
    if (element.empty() || element == ".") {
      // nothing
    } else if (element == "..") {
      // A ".." already kept cannot be cancelled by another one. "a/../../b" drops a, keeps the
      // second ".." and gives "../b", which normalizeManifestKey then refuses.
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else {
        kept.push_back(element);
      }
    } else {
      kept.push_back(element);
    }
    i = end + 1;
  }
  std::string out;
  for (std::string_view element : kept) {
    if (!out.empty()) out += '/';
    out += element;
  }
  return out.empty() ? "." : out;
}

// The manifest row of a relative path, by its key.
Result<const nativeManifestEntry*> lookupRow(std::string_view relative_path,
                                             const nativeManifestMap& manifest) {
  Result<std::string> key = normalizeManifestKey(relative_path);
  if (!key.ok()) return std::move(key).error();
  auto it = manifest.find(*key);
  if (it == manifest.end()) return Errorf("native path is not in manifest: %s", relative_path);
  // Points into the manifest, which must outlive the result.
  return &it->second;
}

}  // namespace

nativeManifestMap MakeNativeManifest(const std::vector<nativeManifestEntry>& rows) {
  nativeManifestMap map;
  for (const nativeManifestEntry& row : rows) {
    Result<std::string> key = normalizeManifestKey(row.RelPath);
    // A row whose path cannot be normalised is left out, so its file later counts as not listed.
    // If two rows share a key, the later one wins.
    if (key.ok()) map[*key] = row;
  }
  return map;
}

// For example, "Bin\.\WireGuard.DLL" becomes "Bin/./WireGuard.DLL", is cleaned to
// "Bin/WireGuard.DLL" and ends as "bin/wireguard.dll".
Result<std::string> normalizeManifestKey(std::string_view original) {
  std::string path(process::TrimSpace(original));
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty()) return Error("native path is empty");
  // Must come before cleaning, which drops the empty element ahead of a leading slash and would
  // turn "/x.dll" into the relative "x.dll". The colon test also refuses drive-relative paths such
  // as "C:x.dll".
  if (path[0] == '/' || (path.size() >= 2 && path[1] == ':')) {
    return Errorf("native path must be relative: %s", original);
  }
  const std::string clean = CleanSlashPath(path);
  // After cleaning, ".." can stand only at the front, so testing the start is enough. The slash in
  // "../" lets a name such as "..x.dll" through, and "a/.." is refused because it cleans to ".".
  if (clean == "." || clean == ".." || clean.rfind("../", 0) == 0) {
    return Errorf("native path escapes install dir: %s", original);
  }
  return LowerAscii(clean);
}

bool shouldVerifyNativeFile(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const size_t separator = name.find_last_of("/\\");
  // A dot before the last separator belongs to a directory: in "v1.dll/readme" the dot is at 2 and
  // the separator at 6, so there is no extension.
  if (separator != std::string_view::npos && separator > dot) return false;
  const std::string_view extension = name.substr(dot);
  return EqualFold(extension, ".dll") || EqualFold(extension, ".sys");
}

Ports SystemPorts() {
  return Ports{&platform::SystemProcessEnvironment(), &platform::SystemFileIo(),
               &platform::SystemFileSecurity()};
}

NativeFiles::NativeFiles(Ports ports, std::string_view build_mode)
    : ports_(ports), debug_(config::IsDebugBuildMode(build_mode)) {}

Status NativeFiles::ensurePathInRoot(std::string_view root, std::string_view path) {
  Result<std::string> absolute_root = ports_.environment->FullPathName(root);
  if (!absolute_root.ok()) return std::move(absolute_root).error();
  Result<std::string> absolute_path = ports_.environment->FullPathName(path);
  if (!absolute_path.ok()) return std::move(absolute_path).error();
  Result<std::string> relative = WindowsPathRel(*absolute_root, *absolute_path);
  if (!relative.ok()) return std::move(relative).error();
  // The relative path tells whether path lies under root: a leading ".." element means it is
  // outside, and an absolute result is refused as well. "..\" is matched with its separator so
  // that a file name merely starting with two dots still counts as inside.
  if (*relative == ".." || relative->rfind("..\\", 0) == 0 || WindowsPathIsAbs(*relative)) {
    return Errorf("path escapes install dir: %s", path);
  }
  return Ok();
}

Result<std::string> NativeFiles::nativeAbsPath(std::string_view root,
                                               std::string_view relative_path,
                                               const nativeManifestMap& manifest) {
  Result<const nativeManifestEntry*> row = lookupRow(relative_path, manifest);
  if (!row.ok()) return std::move(row).error();
  const nativeManifestEntry& entry = **row;

  Result<std::string> absolute_root = ports_.environment->FullPathName(root);
  if (!absolute_root.ok()) return std::move(absolute_root).error();
  // Uses the row's own spelling, not the lower-cased key, with the separators turned into the
  // Windows form.
  std::string relative = entry.RelPath;
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  std::string path = WindowsPathJoin(*absolute_root, relative);
  // RelPath is joined as the manifest wrote it, without the cleaning its key went through, so the
  // result is checked again here.
  ORVEL_RETURN_IF_ERROR(ensurePathInRoot(*absolute_root, path));
  // Only success matters: it shows that the file can be reached, and the attributes are not used.
  Result<platform::FileAttributeTag> info =
      ports_.security->GetFileAttributeTag(path, /*follow_links=*/true);
  if (!info.ok()) return Errorf("native file is unavailable: %s: %w", entry.RelPath, info.error());
  return path;
}

Result<std::string> NativeFiles::sha256File(std::string_view path) {
  Result<std::unique_ptr<platform::File>> file = ports_.files->OpenForRead(path);
  if (!file.ok()) return std::move(file).error();
  platform::File& opened = **file;
  Result<std::string> digest =
      sha256Read([&opened](char* buffer, size_t size) { return opened.Read(buffer, size); });
  // A close failure after a complete read does not make the digest wrong.
  (void)(*file)->Close();
  return digest;
}

// The read callback lets files and directory-entry handles share one hashing loop. It must return
// the number of bytes placed in the buffer, and zero only at the end of the data.
Result<std::string> NativeFiles::sha256Read(
    const std::function<Result<size_t>(char*, size_t)>& read) {
  InitGcrypt();
  gcry_md_hd_t hash = nullptr;
  // Ends the process instead of returning an error, since no file could be verified without the
  // algorithm.
  if (gcry_md_open(&hash, GCRY_MD_SHA256, 0) != 0) Fatal("SHA-256 is not available in libgcrypt");
  buffer_.resize(kHashPiece);
  while (true) {
    Result<size_t> n = read(buffer_.data(), buffer_.size());
    if (!n.ok()) {
      // The hash context is not owned by a C++ object, so each way out must close it.
      gcry_md_close(hash);
      return std::move(n).error();
    }
    if (*n == 0) break;
    // A read may fill only part of the buffer; just the n bytes delivered are hashed, since the
    // rest is left from an earlier piece.
    gcry_md_write(hash, buffer_.data(), *n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // The digest lies inside the hash context, so the text must be built before gcry_md_close.
  const unsigned char* digest = gcry_md_read(hash, GCRY_MD_SHA256);
  std::string text;
  text.reserve(64);
  for (int i = 0; i < 32; ++i) {
    // Each byte gives two digits, high half first: 0xAF gives 10 and 15, so "af". The 32 bytes
    // make 64 characters.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  gcry_md_close(hash);
  return text;
}

Status NativeFiles::compareDigest(const std::string& digest, const nativeManifestEntry& row) {
  // A row may list several digests and one match is enough. The case is ignored because sha256Read
  // writes lower case while a manifest may not.
  for (const std::string& trusted : row.SHA256) {
    if (EqualFold(digest, trusted)) return Ok();
  }
  // An empty list never passes; it only gets a message of its own.
  if (row.SHA256.empty()) return Errorf("native file has no trusted hash: %s", row.RelPath);
  return Errorf("native file hash mismatch: %s", row.RelPath);
}

Status NativeFiles::verifyOpenFile(std::unique_ptr<platform::File> file,
                                   const nativeManifestEntry& row) {
  platform::File& opened = *file;
  Result<std::string> digest =
      sha256Read([&opened](char* buffer, size_t size) { return opened.Read(buffer, size); });
  if (!digest.ok()) return std::move(digest).error();
  ORVEL_RETURN_IF_ERROR(compareDigest(*digest, row));
  // Reached only after the digest matched, so held_ contains verified files alone. Keeping the
  // file here leaves it open after the call returns.
  held_.push_back(std::move(file));
  return Ok();
}

Status NativeFiles::verifyManifestHash(std::string_view root, std::string_view relative_path,
                                       const nativeManifestMap& manifest) {
  Result<const nativeManifestEntry*> row = lookupRow(relative_path, manifest);
  if (!row.ok()) return std::move(row).error();
  const nativeManifestEntry& entry = **row;

  Result<std::string> path = nativeAbsPath(root, entry.RelPath, manifest);
  if (!path.ok()) return std::move(path).error();
  // Comes after the lookup and path checks, so an unlisted or unavailable file is an error in
  // debug mode too.
  if (debug_) return Ok();
  Result<std::unique_ptr<platform::File>> file = ports_.files->OpenForRead(*path);
  if (!file.ok()) return std::move(file).error();
  return verifyOpenFile(std::move(*file), entry);
}

// The content comes from the open handle; path serves only for the containment check, which debug
// mode does not skip.
Status NativeFiles::verifyEntryHash(std::string_view root, std::string_view path,
                                    platform::EntryHandle& entry, const nativeManifestEntry& row) {
  ORVEL_RETURN_IF_ERROR(ensurePathInRoot(root, path));
  if (debug_) return Ok();
  Result<std::string> digest =
      sha256Read([&entry](char* buffer, size_t size) { return entry.Read(buffer, size); });
  if (!digest.ok()) return std::move(digest).error();
  return compareDigest(*digest, row);
}

}  // namespace orvel::dll_security
