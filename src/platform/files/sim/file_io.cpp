/*
 * Keeps file contents in memory as nodes shared between a path map and the handles open on them.
 * An open takes the lock, looks for an arranged failure, finds or makes the node, checks sharing
 * against the handles registered on it and returns a File that holds the node itself. That File
 * goes on with the same node when its path is later given a new one. One mutex guards the map, the
 * nodes and the counts; it is not recursive, so a function holding it must not call another that
 * locks.
 */
#include "platform/files/sim/file_io.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/security/sim/sddl_descriptor.h"

namespace orvel::platform::sim {

// Shared by MemoryFileIo and its files through a shared_ptr, so a file that outlives the
// MemoryFileIo can still lock the mutex and unregister itself.
struct MemoryFileIo::State {
  struct Node {
    std::string content;
    uint32_t attributes = 0;
    uint32_t links = 1;
    std::string sddl = kSafeSddl;
    // Not owned: these point into the MemoryFile objects, so a file must take its entry out before
    // it is destroyed.
    std::vector<const Opening*> openings;  // of the handles still open
  };
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<Node>> files;
  std::map<std::string, Error> open_failures;
  std::map<std::string, Error> read_failures;
  std::map<std::string, Error> write_failures;
  std::map<std::string, Error> security_failures;
  std::shared_ptr<std::atomic<int>> live_descriptors = std::make_shared<std::atomic<int>>(0);
  int open_files = 0;
  uintptr_t next_handle = 0x100;
};

class MemoryFileIo::MemoryFile final : public File {
 public:
  // Called with the state's lock held.
  MemoryFile(std::shared_ptr<State> state, std::string path, std::shared_ptr<State::Node> node,
             bool append, uintptr_t handle, Opening opening)
      : state_(std::move(state)),
        path_(std::move(path)),
        node_(std::move(node)),
        append_(append),
        handle_(handle),
        read_only_(!opening.write),
        opening_(opening) {
    // Registers the address of a member, so the object must stay where it was built; Open builds
    // it on the heap, where its address does not change.
    node_->openings.push_back(&opening_);
  }
  ~MemoryFile() override {
    // A file closed earlier is already off the counts. Destroying an open one locks the mutex, so
    // it must not happen while the same thread holds that lock.
    if (open_) {
      std::lock_guard lock(state_->mutex);
      Forget();
    }
  }

  Result<size_t> Read(char* buffer, size_t size) override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    if (auto it = state_->read_failures.find(path_); it != state_->read_failures.end()) {
      return it->second;
    }
    const std::string& content = node_->content;
    // A position at or past the end reads as 0 bytes, and the check also keeps the unsigned
    // subtraction below from wrapping. With 10 bytes of content and the position at 8, a request
    // for 4 copies 2, and the next read returns 0.
    if (position_ >= static_cast<int64_t>(content.size())) return size_t{0};
    const size_t n = std::min(size, content.size() - static_cast<size_t>(position_));
    std::memcpy(buffer, content.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
  }

  Result<size_t> Write(std::string_view data) override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    if (read_only_) return Error::FromWindows(kErrorAccessDenied);
    if (auto it = state_->write_failures.find(path_); it != state_->write_failures.end()) {
      return it->second;
    }
    std::string& content = node_->content;
    // An appending file goes to the current end before each write, whatever Seek did and however
    // much another handle has added since.
    if (append_) position_ = static_cast<int64_t>(content.size());
    // A position past the end leaves a gap, which is filled with zero bytes; without this, replace
    // would throw std::out_of_range.
    if (content.size() < static_cast<size_t>(position_))
      content.resize(static_cast<size_t>(position_));
    // replace cuts its count to what is left, so one call both overwrites and extends: writing XYZ
    // at position 3 of abcde gives abcXYZ and leaves the position at 6.
    content.replace(static_cast<size_t>(position_), data.size(), data);
    position_ += static_cast<int64_t>(data.size());
    return data.size();
  }

  Result<int64_t> Seek(int64_t offset, SeekOrigin origin) override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    const int64_t base = origin == SeekOrigin::kBegin ? 0
                         : origin == SeekOrigin::kCurrent
                             ? position_
                             : static_cast<int64_t>(node_->content.size());
    // Going past the end is allowed and changes no content by itself. With 10 bytes, an offset of
    // -3 from the end gives 7, while -11 gives -1, which is refused with the position left as it
    // was.
    if (base + offset < 0) return Error::FromWindows(131);  // ERROR_NEGATIVE_SEEK
    position_ = base + offset;
    return position_;
  }

  Result<int64_t> Size() override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    return static_cast<int64_t>(node_->content.size());
  }

  Status Close() override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    Forget();
    return Ok();
  }

  Result<FileInformation> Information() override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    return FileInformation{node_->attributes, node_->links};
  }

  Status SetAttributes(uint32_t attributes) override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    // Here no attribute is kept as 0; 0 itself changes nothing.
    if (attributes == kFileAttributeNormal) {
      node_->attributes = 0;
    } else if (attributes != 0) {
      node_->attributes = attributes;
    }
    return Ok();
  }

  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    if (auto it = state_->security_failures.find(path_); it != state_->security_failures.end()) {
      return it->second;
    }
    return std::unique_ptr<SecurityDescriptor>(std::make_unique<SddlDescriptor>(
        path_, SddlParts(node_->sddl, security_information), state_->live_descriptors));
  }

  Status SetEndOfFile() override {
    std::lock_guard lock(state_->mutex);
    if (!open_) return Error::FromWindows(6);
    node_->content.resize(static_cast<size_t>(position_));
    return Ok();
  }

  uintptr_t NativeHandle() const override { return handle_; }

 private:
  // Needs the state's lock and open_ still true, or open_files would drop twice for one file.
  // Removing the opening is what lets a conflicting open or Replace succeed afterwards.
  void Forget() {
    open_ = false;
    --state_->open_files;
    std::erase(node_->openings, &opening_);
  }

  std::shared_ptr<State> state_;
  std::string path_;
  std::shared_ptr<State::Node> node_;
  bool append_;
  uintptr_t handle_;
  bool read_only_;
  Opening opening_;
  int64_t position_ = 0;
  bool open_ = true;
};

MemoryFileIo::MemoryFileIo() : state_(std::make_shared<State>()) {}
MemoryFileIo::~MemoryFileIo() = default;

namespace {

// Whether an open with `wanted` access and sharing may join the handles
// already open, by the rules of CreateFileW.
bool SharingAllows(const std::vector<const MemoryFileIo::Opening*>& openings,
                   const MemoryFileIo::Opening& wanted) {
  // Each pair is checked both ways. A writer joining a plain reader fails the first test, because
  // the reader does not share writing; a plain reader joining a writer fails the second, because
  // it would not share writing itself. Two readers or two writers pass both.
  for (const MemoryFileIo::Opening* held : openings) {
    if (wanted.write && !held->share_write) return false;
    if (held->write && !wanted.share_write) return false;
  }
  return true;
}

}  // namespace

Result<std::unique_ptr<File>> MemoryFileIo::Open(std::string_view path, bool create, bool truncate,
                                                 bool append, bool read_only) {
  const std::string key(path);
  std::lock_guard lock(state_->mutex);
  // Checked before anything else, so an arranged failure neither creates the file nor truncates
  // it.
  if (auto it = state_->open_failures.find(key); it != state_->open_failures.end()) {
    return it->second;
  }
  auto it = state_->files.find(key);
  if (it == state_->files.end()) {
    if (!create) return Error::FromWindows(kErrorFileNotFound);
    it = state_->files.emplace(key, std::make_shared<State::Node>()).first;
  }
  // As the file port says: the plain read shares reading only, appending
  // and reading-and-writing share all but deleting, truncating shares all;
  // every open shares reading, so only writing and deleting can conflict.
  Opening opening;
  opening.write = !read_only;
  opening.share_write = !read_only;
  opening.share_delete = !read_only && truncate;
  if (!SharingAllows(it->second->openings, opening)) {
    return Error::FromWindows(kErrorSharingViolation);
  }
  // Has to follow the sharing check, so that a refused open leaves the content alone.
  if (truncate) it->second->content.clear();
  ++state_->open_files;
  const uintptr_t handle = state_->next_handle++;
  return std::unique_ptr<File>(
      std::make_unique<MemoryFile>(state_, key, it->second, append, handle, opening));
}

Result<std::unique_ptr<File>> MemoryFileIo::OpenForAppend(std::string_view path) {
  return Open(path, /*create=*/true, /*truncate=*/false, /*append=*/true);
}

Result<std::unique_ptr<File>> MemoryFileIo::OpenReadWrite(std::string_view path) {
  return Open(path, /*create=*/false, /*truncate=*/false, /*append=*/false);
}

Result<std::unique_ptr<File>> MemoryFileIo::OpenTruncated(std::string_view path) {
  return Open(path, /*create=*/false, /*truncate=*/true, /*append=*/false);
}

Result<std::unique_ptr<File>> MemoryFileIo::OpenForRead(std::string_view path) {
  return Open(path, /*create=*/false, /*truncate=*/false, /*append=*/false, /*read_only=*/true);
}

Result<uint32_t> MemoryFileIo::GetAttributes(std::string_view path) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(std::string(path));
  if (it == state_->files.end()) return Error::FromWindows(kErrorFileNotFound);
  return it->second->attributes;
}

Status MemoryFileIo::SetAttributes(std::string_view path, uint32_t attributes) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(std::string(path));
  if (it == state_->files.end()) return Error::FromWindows(kErrorFileNotFound);
  it->second->attributes = attributes;
  return Ok();
}

Status MemoryFileIo::Replace(const std::string& path, std::string content) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path);
  if (it != state_->files.end()) {
    for (const Opening* held : it->second->openings) {
      if (!held->share_delete) return Error::FromWindows(kErrorSharingViolation);
    }
  }
  // A new node rather than new content in the old one: handles already open and other hard links
  // stay with the old node. Attributes, link count and descriptor begin again at their defaults.
  auto node = std::make_shared<State::Node>();
  node->content = std::move(content);
  state_->files[path] = node;
  return Ok();
}

void MemoryFileIo::SetContent(const std::string& path, std::string content, uint32_t attributes) {
  std::lock_guard lock(state_->mutex);
  // Unlike Replace, this does not ask the open handles. The new node also starts with the default
  // descriptor, so SetSddl has to come after SetContent.
  auto node = std::make_shared<State::Node>();
  node->content = std::move(content);
  node->attributes = attributes;
  state_->files[path] = node;
}

void MemoryFileIo::SetSddl(const std::string& path, std::string sddl) {
  std::lock_guard lock(state_->mutex);
  if (auto it = state_->files.find(path); it != state_->files.end()) {
    it->second->sddl = std::move(sddl);
  }
}

void MemoryFileIo::AddLink(const std::string& path, const std::string& link) {
  std::lock_guard lock(state_->mutex);
  // at throws std::out_of_range when there is no file at path, before the link count or the map is
  // touched.
  std::shared_ptr<State::Node> node = state_->files.at(path);
  ++node->links;
  state_->files[link] = node;
}

std::optional<std::string> MemoryFileIo::Content(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path);
  if (it == state_->files.end()) return std::nullopt;
  return it->second->content;
}

std::optional<uint32_t> MemoryFileIo::Attributes(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->files.find(path);
  if (it == state_->files.end()) return std::nullopt;
  return it->second->attributes;
}

bool MemoryFileIo::Exists(const std::string& path) const { return Content(path).has_value(); }

namespace {
void SetFailure(std::map<std::string, Error>& failures, const std::string& path,
                std::optional<Error> error) {
  // Erased first because emplace keeps an entry that is already there, so a new error would not
  // take the old one's place. Callers hold the state's lock.
  failures.erase(path);
  if (error) failures.emplace(path, *error);
}
}  // namespace

void MemoryFileIo::FailOpen(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(state_->mutex);
  SetFailure(state_->open_failures, path, std::move(error));
}

void MemoryFileIo::FailRead(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(state_->mutex);
  SetFailure(state_->read_failures, path, std::move(error));
}

void MemoryFileIo::FailWrite(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(state_->mutex);
  SetFailure(state_->write_failures, path, std::move(error));
}

void MemoryFileIo::FailSecurityInfo(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(state_->mutex);
  SetFailure(state_->security_failures, path, std::move(error));
}

int MemoryFileIo::LiveDescriptors() const { return *state_->live_descriptors; }

int MemoryFileIo::OpenFiles() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_files;
}

uintptr_t MemoryFileIo::LastHandle() const {
  std::lock_guard lock(state_->mutex);
  // After two opens the handles given are 0x100 and 0x101 and the next is 0x102, so this returns
  // 0x101; before the first open it returns 0xFF, which no file has.
  return state_->next_handle - 1;
}

}  // namespace orvel::platform::sim
