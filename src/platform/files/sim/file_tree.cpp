/*
 * Simulates a Windows directory tree in two layers: nodes_ holds what each name is (attributes,
 * link target, descriptor text), and files_ holds the content under the same keys. A call turns
 * its path into a key, looks the node up under mutex_ and, where content is needed, opens it in
 * files_. Calls by name look the node up anew each time, while an entry from OpenEntry keeps the
 * node it found, so later changes to the name do not reach it. Failures a test arranges are kept
 * by key and checked when the call is made.
 */
#include "platform/files/sim/file_tree.h"

#include <atomic>

#include "base/windows_path.h"
#include "platform/security/sim/sddl_descriptor.h"

namespace orvel::platform::sim {
namespace {

// Two paths name the same entry when their keys are equal: C:\Dir\File and c:\dir\file share one.
// Only the ASCII letters A to Z are folded, so names that differ in the case of other letters stay
// apart.
std::string Key(std::string_view path) {
  std::string key = WindowsPathClean(path);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // "C:\dir\" and "C:\dir" are one directory; a drive root keeps its "\".
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

}  // namespace

struct SimFileTree::State {
  std::shared_ptr<std::atomic<int>> live_descriptors = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> live_entries{0};
  std::atomic<int64_t> bytes_read{0};
};

// Works on a copy of the node, while arranged failures and directory children are read live from
// the tree. It keeps a reference to the tree and lowers a count there when destroyed, so the tree
// must outlive it.
class SimFileTree::Entry final : public EntryHandle {
 public:
  Entry(SimFileTree& tree, std::string key, Node node, std::unique_ptr<File> file,
        std::string content)
      : tree_(tree),
        key_(std::move(key)),
        node_(std::move(node)),
        file_(std::move(file)),
        content_(std::move(content)) {
    ++tree_.state_->live_entries;
  }
  ~Entry() override { --tree_.state_->live_entries; }

  Result<FileAttributeTag> AttributeTag() override {
    return FileAttributeTag{node_.attributes, node_.reparse_tag};
  }
  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    std::lock_guard lock(tree_.mutex_);
    return tree_.DescriptorLocked(key_, node_, security_information);
  }
  Result<std::vector<DirectoryEntry>> List() override {
    std::lock_guard lock(tree_.mutex_);
    return tree_.ListLocked(key_, node_);
  }
  Result<size_t> Read(char* buffer, size_t size) override {
    if ((node_.attributes & kFileAttributeDirectory) != 0) {
      return Error::FromWindows(1);  // ERROR_INVALID_FUNCTION
    }
    if (file_ != nullptr) return file_->Read(buffer, size);
    // position_ never passes the end, so the subtraction cannot wrap. Six bytes read four at a
    // time give 4, 2 and then 0.
    const size_t n = std::min(size, content_.size() - position_);
    content_.copy(buffer, n, position_);
    position_ += n;
    tree_.state_->bytes_read += static_cast<int64_t>(n);
    return n;
  }

 private:
  SimFileTree& tree_;
  std::string key_;
  Node node_;                   // what the entry was when opened
  std::unique_ptr<File> file_;  // shared for reading only
  std::string content_;         // otherwise, the content when opened
  size_t position_ = 0;
};

namespace {

// What Win32 makes of a path before it reaches the file system: trailing
// dots and blanks of every element are dropped.
std::string Win32Normalized(std::string_view path) {
  std::string out;
  std::string element;
  const auto flush = [&] {
    // Elements that are exactly . or .. are kept. In C:\dir. \a.txt.. the second element loses its
    // blank and then its dot, and the last one both its dots, giving C:\dir\a.txt.
    while (!element.empty() && (element.back() == '.' || element.back() == ' ') && element != "." &&
           element != "..") {
      element.pop_back();
    }
    out += element;
    element.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      flush();
      out += '\\';
    } else {
      element += c;
    }
  }
  flush();
  return out;
}

// Counts what is read, so tests can tell whether a file's content was used.
class CountingFile final : public File {
 public:
  // The counter is not owned; it points into the tree's state, so the file must not be read after
  // the tree is gone.
  CountingFile(std::unique_ptr<File> inner, std::atomic<int64_t>* counter)
      : inner_(std::move(inner)), counter_(counter) {}
  Result<size_t> Read(char* buffer, size_t size) override {
    Result<size_t> n = inner_->Read(buffer, size);
    if (n.ok()) *counter_ += static_cast<int64_t>(*n);
    return n;
  }
  Result<size_t> Write(std::string_view data) override { return inner_->Write(data); }
  Result<int64_t> Seek(int64_t offset, SeekOrigin origin) override {
    return inner_->Seek(offset, origin);
  }
  Result<int64_t> Size() override { return inner_->Size(); }
  Result<FileInformation> Information() override { return inner_->Information(); }
  Status SetAttributes(uint32_t attributes) override { return inner_->SetAttributes(attributes); }
  Result<std::unique_ptr<SecurityDescriptor>> SecurityInfo(uint32_t security_information) override {
    return inner_->SecurityInfo(security_information);
  }
  Status SetEndOfFile() override { return inner_->SetEndOfFile(); }
  Status Close() override { return inner_->Close(); }
  uintptr_t NativeHandle() const override { return inner_->NativeHandle(); }

 private:
  std::unique_ptr<File> inner_;
  std::atomic<int64_t>* counter_;
};

}  // namespace

SimFileTree::SimFileTree() : state_(std::make_shared<State>()) {}
SimFileTree::~SimFileTree() = default;

void SimFileTree::AddDirectory(const std::string& path, std::string sddl) {
  std::lock_guard lock(mutex_);
  nodes_[Key(path)] = Node{WindowsPathClean(path), kFileAttributeDirectory, 0, "", std::move(sddl)};
}

void SimFileTree::AddFile(const std::string& path, std::string content, std::string sddl) {
  const std::string key = Key(path);
  {
    std::lock_guard lock(mutex_);
    nodes_[key] = Node{WindowsPathClean(path), 0x20, 0, "", std::move(sddl)};  // ARCHIVE
  }
  // SetContent gives the file a fresh node with the default descriptor, so the SetSddl below has
  // to follow it. The text was moved into the tree's node, which is why it is read back from
  // there.
  files_.SetContent(key, std::move(content));
  std::lock_guard lock(mutex_);
  files_.SetSddl(key, nodes_[key].sddl);
}

void SimFileTree::AddLink(const std::string& path, const std::string& target, bool directory,
                          uint32_t tag) {
  std::lock_guard lock(mutex_);
  const uint32_t attributes =
      kFileAttributeReparsePoint | (directory ? kFileAttributeDirectory : 0x20);
  nodes_[Key(path)] = Node{WindowsPathClean(path), attributes, tag, Key(target), kSafeSddl};
}

void SimFileTree::SetSddl(const std::string& path, std::string sddl) {
  std::lock_guard lock(mutex_);
  // sddl is passed as a copy here because the next line moves it away. The path must have been
  // added before, since nodes_[] makes an empty node for an unknown key.
  files_.SetSddl(Key(path), sddl);
  nodes_[Key(path)].sddl = std::move(sddl);
}

void SimFileTree::Remove(const std::string& path) {
  std::lock_guard lock(mutex_);
  nodes_.erase(Key(path));
}

void SimFileTree::FailList(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  list_failures_.erase(Key(path));
  if (error) list_failures_.emplace(Key(path), *error);
}

void SimFileTree::FailSecurityInfo(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  security_failures_.erase(Key(path));
  if (error) security_failures_.emplace(Key(path), *error);
}

void SimFileTree::NoDescriptor(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Makes the lookup succeed with a null descriptor, which is not the same as failing; an error
  // set with FailSecurityInfo for the same path wins.
  no_descriptor_[Key(path)] = true;
}

void SimFileTree::FailConvert(const std::string& path, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  convert_failures_.erase(Key(path));
  if (error) convert_failures_.emplace(Key(path), *error);
}

void SimFileTree::FailRead(const std::string& path, std::optional<Error> error) {
  // Reaches files opened through files_, including entries opened with share_read_only; other
  // entries read their own copy of the content and do not see it.
  files_.FailRead(Key(path), std::move(error));
}

int SimFileTree::LiveDescriptors() const {
  return *state_->live_descriptors + files_.LiveDescriptors();
}
int SimFileTree::LiveEntries() const { return state_->live_entries; }

int SimFileTree::EntryOpens(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = entry_opens_.find(Key(path));
  return it == entry_opens_.end() ? 0 : it->second;
}

int SimFileTree::CallsByName() const {
  std::lock_guard lock(mutex_);
  return calls_by_name_;
}

Result<std::unique_ptr<EntryHandle>> SimFileTree::OpenEntry(std::string_view path,
                                                            bool share_read_only) {
  constexpr std::string_view kLongPrefix = "\\\\?\\";
  // A path with the long prefix skips the trimming, so it can name an entry that ends in a dot or
  // blank: \\?\C:\dir\a. keeps the dot, while C:\dir\a. looks for a.
  const std::string name = path.starts_with(kLongPrefix)
                               ? std::string(path.substr(kLongPrefix.size()))
                               : Win32Normalized(path);
  std::string key = Key(name);
  Node node;
  {
    std::lock_guard lock(mutex_);
    const Node* found = Find(name, /*follow_links=*/false);
    if (found == nullptr) return Error::FromWindows(kErrorFileNotFound);
    // Copied because the pointer from Find is good only while the lock is held.
    node = *found;
    key = Key(node.path);
    ++entry_opens_[key];
  }
  std::unique_ptr<File> file;
  std::string content;
  if ((node.attributes & kFileAttributeDirectory) == 0) {
    // Sharing for reading holds a real open file in files_, so writers are refused as long as the
    // entry lives, and this open fails while a writer is there. Otherwise the content is copied
    // now and later writes do not show.
    if (share_read_only) {
      Result<std::unique_ptr<File>> opened = files_.OpenForRead(key);
      if (!opened.ok()) return std::move(opened).error();
      file = std::make_unique<CountingFile>(std::move(*opened), &state_->bytes_read);
    } else {
      content = files_.Content(key).value_or("");
    }
  }
  return std::unique_ptr<EntryHandle>(
      std::make_unique<Entry>(*this, key, std::move(node), std::move(file), std::move(content)));
}
int64_t SimFileTree::BytesRead() const { return state_->bytes_read; }

// Needs mutex_, and the pointer must not be used once that is released. The whole path is looked
// up as one key, so a link is followed when the path names it, not when it stands in the middle.
const SimFileTree::Node* SimFileTree::Find(std::string_view path, bool follow_links) const {
  std::string key = Key(path);
  // 32 lookups allow a chain of 31 links and the entry at its end; a longer chain is treated like
  // a loop.
  for (int hops = 0; hops < 32; ++hops) {
    auto it = nodes_.find(key);
    if (it == nodes_.end()) return nullptr;
    if (!follow_links || it->second.link_target.empty()) return &it->second;
    key = it->second.link_target;
  }
  return nullptr;  // a loop of links
}

Result<std::unique_ptr<File>> SimFileTree::OpenExisting(std::string_view path, bool read_only) {
  std::string key;
  {
    std::lock_guard lock(mutex_);
    const Node* node = Find(path, /*follow_links=*/true);
    if (node == nullptr) return Error::FromWindows(kErrorFileNotFound);
    // Opening a directory as a file is refused.
    if ((node->attributes & kFileAttributeDirectory) != 0) {
      return Error::FromWindows(kErrorAccessDenied);
    }
    // The key of the node found, not of the path asked for, so opening a link reaches its target's
    // content. The lock is let go before files_ is called, which has one of its own.
    key = Key(node->path);
  }
  Result<std::unique_ptr<File>> file =
      read_only ? files_.OpenForRead(key) : files_.OpenReadWrite(key);
  if (!file.ok()) return file;
  return std::unique_ptr<File>(
      std::make_unique<CountingFile>(std::move(*file), &state_->bytes_read));
}

Status SimFileTree::Replace(const std::string& path, std::string content) {
  {
    std::lock_guard lock(mutex_);
    if (Find(path, /*follow_links=*/false) == nullptr)
      return Error::FromWindows(kErrorFileNotFound);
  }
  return files_.Replace(Key(path), std::move(content));
}

Result<std::unique_ptr<File>> SimFileTree::OpenForAppend(std::string_view path) {
  {
    std::lock_guard lock(mutex_);
    if (Find(path, true) == nullptr) {
      // files_ creates missing content by itself but knows nothing of nodes_, so without this the
      // new file would not show in listings or lookups.
      nodes_[Key(path)] = Node{WindowsPathClean(path), 0x20, 0, "", kSafeSddl};
    }
  }
  return files_.OpenForAppend(Key(path));
}

Result<std::unique_ptr<File>> SimFileTree::OpenReadWrite(std::string_view path) {
  return OpenExisting(path, /*read_only=*/false);
}

Result<std::unique_ptr<File>> SimFileTree::OpenTruncated(std::string_view path) {
  {
    std::lock_guard lock(mutex_);
    if (Find(path, true) == nullptr) return Error::FromWindows(kErrorFileNotFound);
  }
  return files_.OpenTruncated(Key(path));
}

Result<std::unique_ptr<File>> SimFileTree::OpenForRead(std::string_view path) {
  {
    std::lock_guard lock(mutex_);
    // Counts the call even if it fails. The lock ends with the block because OpenExisting takes it
    // again.
    ++calls_by_name_;
  }
  return OpenExisting(path, /*read_only=*/true);
}

Result<uint32_t> SimFileTree::GetAttributes(std::string_view path) {
  std::lock_guard lock(mutex_);
  ++calls_by_name_;
  // GetFileAttributesW describes a link itself, not what it points at.
  const Node* node = Find(path, /*follow_links=*/false);
  if (node == nullptr) return Error::FromWindows(kErrorFileNotFound);
  return node->attributes;
}

Status SimFileTree::SetAttributes(std::string_view path, uint32_t attributes) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(Key(path));
  if (it == nodes_.end()) return Error::FromWindows(kErrorFileNotFound);
  // Directory and reparse bits already set are carried over, and the other bits are replaced by
  // the caller's. Setting 0x1 on a directory (0x10) gives 0x11, and on a plain file with 0x20 it
  // gives 0x1.
  it->second.attributes =
      (it->second.attributes & (kFileAttributeDirectory | kFileAttributeReparsePoint)) | attributes;
  return Ok();
}

Result<std::vector<DirectoryEntry>> SimFileTree::ListDirectory(std::string_view directory) {
  std::lock_guard lock(mutex_);
  ++calls_by_name_;
  const std::string key = Key(directory);
  // Looked up by the path asked for, before the entry is sought, so a failure can be arranged even
  // for a directory that does not exist.
  if (auto it = list_failures_.find(key); it != list_failures_.end()) return it->second;
  const Node* node = Find(directory, /*follow_links=*/true);
  if (node == nullptr) return Error::FromWindows(kErrorPathNotFound);
  return ListLocked(key, *node);
}

Result<std::vector<DirectoryEntry>> SimFileTree::ListLocked(const std::string& key,
                                                            const Node& node) {
  if (auto it = list_failures_.find(key); it != list_failures_.end()) return it->second;
  if ((node.attributes & kFileAttributeDirectory) == 0) {
    return Error::FromWindows(267);  // ERROR_DIRECTORY
  }
  const std::string real = Key(node.path);
  std::vector<DirectoryEntry> entries;
  // In reverse name order, so that code relying on the system's order shows up.
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    // Takes direct children alone: for c:\dir, c:\dir\a matches, while c:\dir\sub\b does not,
    // since its parent is c:\dir\sub.
    if (it->first == real || Key(WindowsPathDir(it->first)) != real) continue;
    const std::string& path = it->second.path;
    const size_t slash = path.find_last_of('\\');
    entries.push_back(DirectoryEntry{slash == std::string::npos ? path : path.substr(slash + 1),
                                     it->second.attributes, it->second.reparse_tag});
  }
  return entries;
}

Result<FileAttributeTag> SimFileTree::GetFileAttributeTag(std::string_view path,
                                                          bool follow_links) {
  std::lock_guard lock(mutex_);
  ++calls_by_name_;
  const Node* node = Find(path, follow_links);
  if (node == nullptr) return Error::FromWindows(kErrorFileNotFound);
  return FileAttributeTag{node->attributes, node->reparse_tag};
}

Result<std::unique_ptr<SecurityDescriptor>> SimFileTree::GetNamedSecurityInfo(
    std::string_view path, uint32_t object_type, uint32_t security_information) {
  std::lock_guard lock(mutex_);
  ++calls_by_name_;
  if (object_type != kSeFileObject) return Error::FromWindows(87);  // ERROR_INVALID_PARAMETER
  const std::string key = Key(path);
  if (auto it = security_failures_.find(key); it != security_failures_.end()) return it->second;
  // The descriptor of what a link points at, as the named call opens it.
  const Node* node = Find(path, /*follow_links=*/true);
  if (node == nullptr) return Error::FromWindows(kErrorFileNotFound);
  // Passes the path asked for as the key, so what was arranged for a link's own name applies and
  // what was arranged for its target does not, though the text comes from the target.
  return DescriptorLocked(key, *node, security_information);
}

Result<std::unique_ptr<SecurityDescriptor>> SimFileTree::DescriptorLocked(
    const std::string& key, const Node& node, uint32_t security_information) {
  // Needs mutex_. The key also goes into the descriptor, where the conversion to text finds it
  // again.
  if (auto it = security_failures_.find(key); it != security_failures_.end()) return it->second;
  if (no_descriptor_.count(key) != 0) return std::unique_ptr<SecurityDescriptor>();
  return std::unique_ptr<SecurityDescriptor>(std::make_unique<SddlDescriptor>(
      key, SddlParts(node.sddl, security_information), state_->live_descriptors));
}

Result<DaclPresence> SimFileTree::GetSecurityDescriptorDacl(const SecurityDescriptor& descriptor) {
  // The cast is unchecked, so the descriptor must be an SddlDescriptor, as those made here and by
  // files_ are.
  return SddlDaclPresence(static_cast<const SddlDescriptor&>(descriptor).sddl());
}

Result<std::string> SimFileTree::ConvertSecurityDescriptorToStringSecurityDescriptor(
    const SecurityDescriptor& descriptor, uint32_t revision, uint32_t) {
  const auto& sim = static_cast<const SddlDescriptor&>(descriptor);
  if (revision != kSddlRevision1) return Error::FromWindows(1305);  // ERROR_UNKNOWN_REVISION
  std::lock_guard lock(mutex_);
  // Looked up at conversion time by the descriptor's key, so it also hits descriptors handed out
  // before the failure was arranged.
  if (auto it = convert_failures_.find(sim.key()); it != convert_failures_.end()) {
    return it->second;
  }
  return sim.sddl();
}

Result<std::string> SimFileTree::ProcessAccountSid() {
  std::lock_guard lock(mutex_);
  // An error, when set, wins over the SID.
  if (account_sid_error) return *account_sid_error;
  return account_sid;
}

}  // namespace orvel::platform::sim
