/*
 * Plays the Windows steps of opening, sizing, mapping and viewing a file, with memory as the disk.
 * Files stay in files_ after their handles close, so opening a path again finds the same bytes. A
 * caller goes from a file handle to a mapping handle to a view, and fileOf resolves the handle at
 * each step. mutex_ guards the maps behind all of this.
 */
#include "platform/files/sim/file_mapping.h"

#include <algorithm>
#include <cstring>

#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

std::string_view baseName(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Runs before mutex_ is taken and before any state changes, so an injected failure leaves files,
// handles and views as they were.
std::optional<Error> MemoryFileMapping::enter(std::string_view call) {
  if (faults == nullptr) return std::nullopt;
  return faults->Enter(call);
}

// Null for an unknown or closed handle, and also for one of the other kind: a mapping handle given
// to GetFileSize fails with kErrorInvalidHandle.
MemoryFileMapping::File* MemoryFileMapping::fileOf(NativeHandle handle, bool mapping) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.mapping != mapping) return nullptr;
  auto file = files_.find(it->second.path);
  return file == files_.end() ? nullptr : &file->second;
}

std::optional<uint64_t> MemoryFileMapping::FileSize(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = files_.find(path);
  if (it == files_.end()) return std::nullopt;
  return it->second.size;
}

int MemoryFileMapping::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(handles_.size());
}

int MemoryFileMapping::MappedViews() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(views_.size());
}

Result<NativeHandle> MemoryFileMapping::CreateFile(std::string_view path, FileOpenMode mode) {
  if (auto injected = enter("CreateFileW(" + std::string(baseName(path)) + ")")) return *injected;
  std::lock_guard lock(mutex_);
  const std::string key(path);
  if (!files_.contains(key)) {
    if (mode == FileOpenMode::kReadOnlyExisting) return Error::FromWindows(kErrorFileNotFound);
    files_.emplace(key, File{});
  }
  const NativeHandle handle = next_handle_++;
  handles_[handle] = Handle{key, false};
  return handle;
}

Result<uint64_t> MemoryFileMapping::GetFileSize(NativeHandle file) {
  std::lock_guard lock(mutex_);
  const File* found = fileOf(file, false);
  if (found == nullptr) return Error::FromWindows(kErrorInvalidHandle);
  return found->size;
}

Status MemoryFileMapping::SetFileSize(NativeHandle file, uint64_t size) {
  if (auto injected = enter("SetEndOfFile")) return *injected;
  std::lock_guard lock(mutex_);
  File* found = fileOf(file, false);
  if (found == nullptr) return Error::FromWindows(kErrorInvalidHandle);
  // Must come before the check on views: setting the present size succeeds even while the file is
  // mapped.
  if (size == found->size) return Ok();
  // A view holds the raw address of the bytes, which the reallocation below would free under it.
  if (found->views > 0) return Error::FromWindows(kErrorUserMappedFile);
  // Extending fills with zeros, as Windows does.
  auto bytes = std::make_unique<uint8_t[]>(size);
  // Growing from 4 to 8 copies min(8, 4) = 4 bytes and leaves the last 4 zero. A new file has no
  // bytes yet, hence the null check.
  if (found->bytes) std::memcpy(bytes.get(), found->bytes.get(), std::min(size, found->size));
  found->bytes = std::move(bytes);
  found->size = size;
  return Ok();
}

Result<FileMappingApi::NewMapping> MemoryFileMapping::CreateFileMapping(NativeHandle file,
                                                                        MappingProtection) {
  if (auto injected = enter("CreateFileMappingW")) return *injected;
  std::lock_guard lock(mutex_);
  const File* found = fileOf(file, false);
  if (found == nullptr) return Error::FromWindows(kErrorInvalidHandle);
  // An empty file cannot be mapped (ERROR_FILE_INVALID on Windows).
  if (found->size == 0) return Error::FromWindows(kErrorInvalidParameter);
  const NativeHandle handle = next_handle_++;
  // The mapping keeps the path, not the file handle, so it still works once the file handle is
  // closed.
  handles_[handle] = Handle{handles_[file].path, true};
  return NewMapping{handle, false};
}

Result<MappedView> MemoryFileMapping::MapViewOfFile(NativeHandle mapping, uint32_t, size_t bytes) {
  if (auto injected = enter("MapViewOfFile")) return *injected;
  std::lock_guard lock(mutex_);
  File* found = fileOf(mapping, true);
  if (found == nullptr) return Error::FromWindows(kErrorInvalidHandle);
  if (bytes > found->size) return Error::FromWindows(kErrorInvalidParameter);
  ++found->views;
  views_.emplace(found->bytes.get(), handles_[mapping].path);
  // Zero bytes asks for a view of the whole file, as on Windows.
  return MappedView{found->bytes.get(), bytes == 0 ? static_cast<size_t>(found->size) : bytes};
}

Status MemoryFileMapping::FlushViewOfFile(const MappedView&, size_t) { return Ok(); }

void MemoryFileMapping::UnmapViewOfFile(const MappedView& view) {
  std::lock_guard lock(mutex_);
  // Views of one file share an address, so any matching entry will do. With two views, the first
  // call leaves the count at 1 and SetFileSize still refuses a new size.
  auto it = views_.find(view.address);
  if (it == views_.end()) return;
  if (auto file = files_.find(it->second); file != files_.end()) --file->second.views;
  views_.erase(it);
}

void MemoryFileMapping::CloseHandle(NativeHandle handle) {
  std::lock_guard lock(mutex_);
  // Views outlive their handles, as on Windows, so MappedViews can be above zero when OpenHandles
  // is zero.
  handles_.erase(handle);
}

}  // namespace orvel::platform::sim
