/*
 * Keeps a made-up directory tree in a map from normalised path to Entry and answers the
 * ConfigDirectory calls from it. Tests prepare entries and failures, run the code under test, then
 * check the call log, the applied security and the number of open handles. One non-recursive mutex
 * guards all of this, so a method that holds it must not call another that locks. Handles keep
 * only a path and a reference to their owner; each call on a handle looks the entry up again.
 */
#include "platform/files/sim/config_directory.h"

#include "base/format.h"

namespace orvel::platform::sim {
namespace {

// Keeps the SDDL text as it was given, without parsing it, so malformed text is accepted too. The
// methods that take a descriptor cast it to this type, so it must come from
// SecurityDescriptorFromSddl of this class.
class SimDescriptor final : public ConfigDirectory::SecurityDescriptor {
 public:
  explicit SimDescriptor(std::string sddl) : sddl(std::move(sddl)) {}
  std::string sddl;
};

}  // namespace

// Counts as open until destroyed. The destructor takes the owner's mutex, so the owner must
// outlive its handles, and a handle must not be destroyed while that mutex is held.
class SimConfigDirectory::SimHandle final : public ConfigDirectory::Handle {
 public:
  SimHandle(SimConfigDirectory& owner, std::string path) : owner(owner), path(std::move(path)) {}
  ~SimHandle() override {
    std::lock_guard<std::mutex> lock(owner.mutex_);
    --owner.open_handles_;
  }
  SimConfigDirectory& owner;
  std::string path;
};

// MakeDirectory needs the parent to exist, so the drive and the program folder are entered up
// front.
SimConfigDirectory::SimConfigDirectory() {
  AddEntry("C:", kFileAttributeDirectory);
  AddEntry(program_files_, kFileAttributeDirectory);
}

// Folds ASCII capitals and turns forward slashes round, so "C:/Data" and "c:\data" both become
// "c:\data". Other bytes are left alone, and a trailing separator is kept and makes a different
// key.
std::string SimConfigDirectory::key(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return out;
}

// Expects a path already passed through key, as only backslashes are looked for. "c:\data\x" gives
// "c:\data"; "c:" has no separator and gives an empty string.
std::string SimConfigDirectory::parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void SimConfigDirectory::SetProgramFiles(std::string path) {
  // AddEntry locks the mutex itself, so it has to run before the lock below is taken. The entry of
  // the previous folder stays in the map.
  AddEntry(path, kFileAttributeDirectory);
  std::lock_guard<std::mutex> lock(mutex_);
  program_files_ = std::move(path);
}

void SimConfigDirectory::FailProgramFiles(Error error) {
  std::lock_guard<std::mutex> lock(mutex_);
  program_files_error_ = std::move(error);
}

void SimConfigDirectory::AddEntry(const std::string& path, uint32_t attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry& e = entries_[key(path)];
  e.attributes = attributes;
  // Only a missing final path is filled in, so one set earlier with SetFinalPath survives a later
  // change of attributes.
  if (e.final_path.empty()) e.final_path = "\\\\?\\" + path;
}

void SimConfigDirectory::RemoveEntry(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(key(path));
}

void SimConfigDirectory::SetFinalPath(const std::string& path, std::string final_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the entry, with attributes 0, if the path is not known yet.
  entries_[key(path)].final_path = std::move(final_path);
}

void SimConfigDirectory::VanishOnOpen(int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  vanish_ = times;
}

bool SimConfigDirectory::Exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(key(path)) != 0;
}

std::optional<std::string> SimConfigDirectory::AppliedSecurity(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key(path));
  if (it == entries_.end()) return std::nullopt;
  // No value means either that the path is missing or that no security was given; a descriptor
  // passed to MakeDirectory counts as well.
  return it->second.security;
}

std::vector<std::string> SimConfigDirectory::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

size_t SimConfigDirectory::OpenHandles() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_handles_;
}

Result<std::string> SimConfigDirectory::ProgramFilesFolder() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("ProgramFilesFolder");
  // A configured error wins over the path, even if SetProgramFiles is called after it.
  if (program_files_error_) return *program_files_error_;
  return program_files_;
}

Result<std::unique_ptr<ConfigDirectory::SecurityDescriptor>>
SimConfigDirectory::SecurityDescriptorFromSddl(std::string_view sddl) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("SecurityDescriptorFromSddl " + std::string(sddl));
  return std::unique_ptr<SecurityDescriptor>(new SimDescriptor(std::string(sddl)));
}

Status SimConfigDirectory::MakeDirectory(std::string_view path,
                                         const SecurityDescriptor* descriptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The word "default" stands for a null descriptor in the log only; the entry's security then
  // stays unset.
  const std::string sddl =
      descriptor != nullptr ? static_cast<const SimDescriptor*>(descriptor)->sddl : "default";
  calls_.push_back("MakeDirectory " + std::string(path) + " " + sddl);
  // An existing path is reported before a missing parent. For "C:\Program Files\X" the parent
  // looked up is "c:\program files"; only one level is created per call.
  const std::string k = key(path);
  if (entries_.count(k) != 0) return Error::FromWindows(kErrorAlreadyExists);
  if (entries_.count(parentOf(k)) == 0) return Error::FromWindows(kErrorPathNotFound);
  Entry& e = entries_[k];
  e.attributes = kFileAttributeDirectory;
  e.final_path = "\\\\?\\" + std::string(path);
  if (descriptor != nullptr) e.security = sddl;
  return Ok();
}

Result<std::unique_ptr<ConfigDirectory::Handle>> SimConfigDirectory::OpenHandle(
    std::string_view path, uint32_t access, uint32_t share, uint32_t disposition,
    uint32_t flags_and_attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(Sprintf("OpenHandle %s access=0x%x share=%d disposition=%d flags=0x%x", path,
                           access, share, disposition, flags_and_attributes));
  auto it = entries_.find(key(path));
  // Only opens of existing paths use up the count, so a retry that creates the directory again
  // meets the next failure. With a count of 2, two such opens fail and the third succeeds.
  if (it != entries_.end() && vanish_ > 0) {
    --vanish_;
    entries_.erase(it);
    return Error::FromWindows(kErrorFileNotFound);
  }
  if (it == entries_.end()) return Error::FromWindows(kErrorFileNotFound);
  // Matched by the decrement in the handle's destructor.
  ++open_handles_;
  return std::unique_ptr<Handle>(new SimHandle(*this, std::string(path)));
}

Result<uint32_t> SimConfigDirectory::FileAttributes(Handle& handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("FileAttributes");
  // The entry may have been removed while the handle was open; the call then fails with file not
  // found.
  auto it = entries_.find(key(static_cast<SimHandle&>(handle).path));
  if (it == entries_.end()) return Error::FromWindows(kErrorFileNotFound);
  return it->second.attributes;
}

Result<FinalPathAnswer> SimConfigDirectory::FinalPathNameByHandle(Handle& handle,
                                                                  uint32_t buffer_units,
                                                                  uint32_t flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(Sprintf("FinalPathNameByHandle %d %d", buffer_units, flags));
  auto it = entries_.find(key(static_cast<SimHandle&>(handle).path));
  if (it == entries_.end()) return Error::FromWindows(kErrorFileNotFound);
  // ASCII paths in tests: one UTF-16 unit per byte.
  const auto units = static_cast<uint32_t>(it->second.final_path.size());
  FinalPathAnswer answer;
  // Follows the length rule of GetFinalPathNameByHandleW: on success the length leaves out the
  // terminating null, otherwise it is the size needed including it. The 6 units of "\\?\C:" fit a
  // buffer of 7 and give length 6; a buffer of 6 gives length 7 and no path.
  if (units < buffer_units) {
    answer.length = units;
    answer.path = it->second.final_path;
  } else {
    answer.length = units + 1;
  }
  return answer;
}

Status SimConfigDirectory::SetKernelObjectSecurity(Handle& handle, uint32_t information,
                                                   const SecurityDescriptor& descriptor) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string& sddl = static_cast<const SimDescriptor&>(descriptor).sddl;
  calls_.push_back(Sprintf("SetKernelObjectSecurity 0x%x %s", information, sddl));
  auto it = entries_.find(key(static_cast<SimHandle&>(handle).path));
  if (it == entries_.end()) return Error::FromWindows(kErrorFileNotFound);
  // Replaces the earlier text whole; the information flags appear in the log but do not change
  // what is stored.
  it->second.security = sddl;
  return Ok();
}

}  // namespace orvel::platform::sim
