/*
 * Loads tunnel configurations from disk and manages the protected data directory and the
 * administrator's registry switches. Loading takes the tunnel name from the path, reads the file,
 * decrypts it if the suffix says so, and gives the text and name to the parser. The directory is
 * created, checked and secured through one open handle, and its path is cached only once all of
 * that has succeeded. The free functions for the directory and the log path share one cache per
 * process.
 */
#include "conf/storage.h"

#include "conf/dpapi/dpapi.h"
#include "conf/parser.h"
#include "conf/text.h"
#include "conf/tunnel_name.h"

namespace orvel::conf {
namespace {

// Owner and group Local System; a protected DACL granting full access,
// inherited by files and subdirectories, to Local System and the built-in
// Administrators only.
constexpr std::string_view kDataDirectorySddl = "O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

constexpr uint32_t kErrorFileNotFound = 2;
// MAX_PATH + 4 UTF-16 units, enough for most paths in one call.
constexpr uint32_t kFinalPathFirstBuffer = 264;

// Compares case-sensitively, so a suffix in capitals does not match.
bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last element of a Windows or POSIX path.
std::string_view baseName(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  // Trailing separators are already gone, so what follows the last one is the name; a path without
  // any is returned whole.
  const size_t slash = path.find_last_of("\\/");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return path;
}

// False for a successful status, so callers can test for one code without looking at the error of
// a success.
bool hasCode(const Status& status, uint32_t code) {
  return !status.ok() && FindWindowsCode(status.error()) == code;
}

}  // namespace

std::string joinPath(std::string_view base, std::string_view element) {
  // Follows the separator style of `base`, preferring a backslash when both occur; the platform's
  // own is used only when base has none.
  char separator = base.find('\\') != std::string_view::npos  ? '\\'
                   : base.find('/') != std::string_view::npos ? '/'
#ifdef _WIN32
                                                              : '\\';
#else
                                                              : '/';
#endif
  std::string out(base);
  // An empty base returns the element alone, and a base that ends in a separator does not get a
  // second one.
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += separator;
  out += element;
  return out;
}

Result<std::string> NameFromPath(std::string_view path) {
  std::string_view name = baseName(path);
  const bool encrypted =
      name.size() > kConfigFileSuffix.size() && endsWith(path, kConfigFileSuffix);
  // The name must be longer than its suffix, so a file called just ".conf" is refused. This also
  // keeps the suffix removal below within bounds.
  const bool plain = name.size() > kConfigFileUnencryptedSuffix.size() &&
                     endsWith(path, kConfigFileUnencryptedSuffix);
  if (!encrypted && !plain) return Error("Path must end in either .conf.dpapi or .conf");
  // Leaves the bare tunnel name: "home.conf.dpapi" and "home.conf" both give "home".
  if (endsWith(path, kConfigFileSuffix)) {
    name.remove_suffix(kConfigFileSuffix.size());
  } else if (endsWith(name, kConfigFileUnencryptedSuffix)) {
    name.remove_suffix(kConfigFileUnencryptedSuffix.size());
  }
  if (!TunnelNameIsValid(name)) return Error("Tunnel name is not valid");
  return std::string(name);
}

Result<Config> LoadFromPath(std::string_view path) {
  return LoadFromPath(path, platform::SystemConfigFileReader(), platform::SystemDpapi());
}

Result<Config> LoadFromPath(std::string_view path, platform::ConfigFileReader& files,
                            platform::Dpapi& dpapi) {
  // Comes first because both decryption and parsing need the name, and a bad path fails before the
  // file is read.
  auto name = NameFromPath(path);
  if (!name.ok()) return std::move(name).error();
  auto content = files.ReadFile(path);
  if (!content.ok()) return std::move(content).error();
  if (endsWith(path, kConfigFileSuffix)) {
    auto plaintext = dpapi::Decrypt(*content, *name, dpapi);
    if (!plaintext.ok()) return std::move(plaintext).error();
    // Replaces the encrypted bytes, so the parse below serves both kinds of file.
    content = std::move(*plaintext);
  }
  return FromWgQuickWithUnknownEncoding(*content, *name);
}

std::string ServiceNameOfTunnel(std::string_view tunnel_name) {
  return "WireGuardTunnel$" + std::string(tunnel_name);
}

Result<std::string> RootDirectoryCache::RootDirectory(bool create) {
  // A cached path is returned whatever `create` says, without touching the directory again.
  if (!cache_.empty()) return cache_;
  auto program_files = system_.ProgramFilesFolder();
  if (!program_files.ok()) return std::move(program_files).error();
  const std::string root = joinPath(*program_files, "WireGuard");
  // Only computes the path. It is not cached, so a later call with `create` still makes and
  // secures the directory.
  if (!create) return joinPath(root, "Data");
  // The parent gets no descriptor; only Data below it receives kDataDirectorySddl. A parent that
  // already exists is fine.
  Status made = system_.MakeDirectory(root, nullptr);
  if (!made.ok() && !hasCode(made, platform::kErrorAlreadyExists)) return std::move(made).error();
  return createDataDirectory(root);
}

// Works in a fixed order: create, open, inspect, compare the final path, then set the security.
// The steps after opening use the same handle, so they concern one object even if the name is
// later pointed elsewhere.
Result<std::string> RootDirectoryCache::createDataDirectory(const std::string& root) {
  auto descriptor = system_.SecurityDescriptorFromSddl(kDataDirectorySddl);
  if (!descriptor.ok()) return std::move(descriptor).error();
  const std::string data = joinPath(root, "Data");
  std::unique_ptr<platform::ConfigDirectory::Handle> handle;
  for (;;) {
    // The descriptor is passed at creation, so a new directory does not first exist with inherited
    // permissions.
    Status made = system_.MakeDirectory(data, descriptor->get());
    if (!made.ok() && !hasCode(made, platform::kErrorAlreadyExists)) return std::move(made).error();
    // The directory itself, not what a link there points to.
    auto opened = system_.OpenHandle(
        data, platform::kReadControl | platform::kWriteDac | platform::kWriteOwner,
        platform::kFileShareRead | platform::kFileShareWrite | platform::kFileShareDelete,
        platform::kOpenExisting,
        platform::kFileFlagBackupSemantics | platform::kFileFlagOpenReparsePoint |
            platform::kFileAttributeDirectory);
    if (opened.ok()) {
      handle = std::move(*opened);
      break;
    }
    // Someone removed it between creating and opening: create it again.
    if (FindWindowsCode(opened.error()) == kErrorFileNotFound) continue;
    return std::move(opened).error();
  }

  auto attributes = system_.FileAttributes(*handle);
  if (!attributes.ok()) return std::move(attributes).error();
  // An existing plain file makes the creation report "already exists" and can still be opened, so
  // the type has to be checked here.
  if ((*attributes & platform::kFileAttributeDirectory) == 0) {
    return Error("Data directory is actually a file");
  }
  // The handle was opened on the link itself, so a junction or symbolic link shows this attribute
  // instead of its target's.
  if ((*attributes & platform::kFileAttributeReparsePoint) != 0) {
    return Error("Data directory is reparse point");
  }

  uint32_t units = kFinalPathFirstBuffer;
  std::string final_path;
  for (;;) {
    auto answer = system_.FinalPathNameByHandle(*handle, units, 0);
    if (!answer.ok()) return std::move(answer).error();
    // A length below `units` means the path fitted; otherwise it is the room needed for the next
    // try. An answer of 300 against 264 repeats the call with 300.
    if (answer->length < units) {
      final_path = std::move(answer->path);
      break;
    }
    units = answer->length;
  }
  // Catches a redirected parent directory, which the attribute check on Data can't see. Both sides
  // are lower-cased because Windows paths normally ignore case.
  if (toLower(final_path) != toLower("\\\\?\\" + data)) {
    return Error("Data directory jumped to unexpected location");
  }

  // Resets an existing directory that was made with other permissions.
  Status secured = system_.SetKernelObjectSecurity(
      *handle,
      platform::kOwnerSecurityInformation | platform::kGroupSecurityInformation |
          platform::kDaclSecurityInformation | platform::kProtectedDaclSecurityInformation,
      **descriptor);
  if (!secured.ok()) return std::move(secured).error();
  // Set only after every step has passed, so a failed call leaves the cache empty and the next one
  // tries again.
  cache_ = data;
  return data;
}

// Gives only the path; the log file itself is not created here. With `create` false the directory
// may be absent too.
Result<std::string> RootDirectoryCache::LogFile(bool create) {
  auto root = RootDirectory(create);
  if (!root.ok()) return std::move(root).error();
  return joinPath(*root, "log.bin");
}

namespace {

RootDirectoryCache& processRootDirectory() {
  // Built on first use, with thread-safe initialisation, and kept for the life of the process.
  static RootDirectoryCache cache(platform::SystemConfigDirectory());
  return cache;
}

}  // namespace

Result<std::string> RootDirectory(bool create) {
  return processRootDirectory().RootDirectory(create);
}

void PresetRootDirectory(std::string_view directory) { processRootDirectory().Preset(directory); }

Result<std::string> LogFile(bool create) { return processRootDirectory().LogFile(create); }

bool AdminKey::AdminBool(std::string_view name) {
  // The key is opened once per object. A failed open is not repeated, so every later query on that
  // object answers false, even if the key appears afterwards.
  std::call_once(opened_, [this] {
    // Asks for the 64-bit registry view, so a 32-bit process reads the same key as a 64-bit one.
    auto key = registry_.OpenKey(platform::RegistryRoot::kLocalMachine, "Software\\WireGuard",
                                 platform::kKeyQueryValue | platform::kKeyWow64_64Key);
    if (key.ok()) key_ = std::move(*key);
  });
  if (!key_) return false;
  auto value = key_->QueryValue(name);
  if (!value.ok()) return false;
  uint64_t number = 0;
  // Type and size must agree before the bytes are read. They are joined lowest first, so 00 01 00
  // 00 gives 256, which counts as true.
  if (value->type == platform::kRegDword && value->data.size() == 4) {
    for (int i = 0; i < 4; ++i) number |= uint64_t{value->data[i]} << (8 * i);
  } else if (value->type == platform::kRegQword && value->data.size() == 8) {
    for (int i = 0; i < 8; ++i) number |= uint64_t{value->data[i]} << (8 * i);
  } else {
    // Other types count as false, even a string holding "1".
    return false;
  }
  return number != 0;
}

bool AdminBool(std::string_view name) {
  // One key object serves the whole process, so a failed open lasts until restart.
  static AdminKey key(platform::SystemRegistry());
  return key.AdminBool(name);
}

}  // namespace orvel::conf
