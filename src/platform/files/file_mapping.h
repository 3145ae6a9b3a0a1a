// The file-mapping port: a file opened for sharing with other processes, a
// mapping object on it and views of that mapping. Each method stands for one
// Windows call (CreateFileW, SetFilePointerEx + SetEndOfFile, GetFileSizeEx,
// CreateFileMappingW, MapViewOfFile, FlushViewOfFile, UnmapViewOfFile,
// CloseHandle); on Linux the same is done with open, ftruncate, fstat and a
// shared mmap, so a view written by one process is seen by every other
// process that maps the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace orvel::platform {

// A kernel object of the port: a HANDLE on Windows, a descriptor on Linux.
using NativeHandle = intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

enum class FileOpenMode {
  // GENERIC_READ | GENERIC_WRITE, shared for reading and writing,
  // OPEN_ALWAYS: the file is created when missing.
  kReadWriteCreate,
  // GENERIC_READ, shared for reading and writing (a writer may hold the file
  // open), OPEN_EXISTING: never creates or changes the file.
  kReadOnlyExisting,
};

// Page protection of a mapping object (PAGE_READONLY / PAGE_READWRITE).
enum class MappingProtection { kReadOnly, kReadWrite };

// Access of a view, with the values of FILE_MAP_WRITE and FILE_MAP_READ, so
// the bits can be tested as Windows defines them.
inline constexpr uint32_t kFileMapWrite = 2;
inline constexpr uint32_t kFileMapRead = 4;

// A mapped view: its address and the number of bytes it covers.
struct MappedView {
  void* address = nullptr;
  size_t size = 0;
};

class FileMappingApi {
 public:
  virtual ~FileMappingApi() = default;

  // CreateFileW with the access, sharing and disposition of `mode`,
  // FILE_ATTRIBUTE_NORMAL, no security attributes (so not inherited).
  // `path` is UTF-8.
  virtual Result<NativeHandle> CreateFile(std::string_view path, FileOpenMode mode) = 0;

  // GetFileSizeEx.
  virtual Result<uint64_t> GetFileSize(NativeHandle file) = 0;

  // SetFilePointerEx to `size` and SetEndOfFile: cuts or extends the file.
  virtual Status SetFileSize(NativeHandle file, uint64_t size) = 0;

  // CreateFileMappingW over the whole file, without a name or security
  // attributes. Windows may hand back a usable handle together with
  // ERROR_ALREADY_EXISTS; `already_existed` reports that case.
  struct NewMapping {
    NativeHandle handle = kNoHandle;
    bool already_existed = false;
  };
  virtual Result<NewMapping> CreateFileMapping(NativeHandle file, MappingProtection protection) = 0;

  // MapViewOfFile from offset 0 with `access` (kFileMapWrite / kFileMapRead);
  // `bytes` 0 maps the whole mapping.
  virtual Result<MappedView> MapViewOfFile(NativeHandle mapping, uint32_t access, size_t bytes) = 0;

  // FlushViewOfFile: writes the view's changed pages to the file.
  virtual Status FlushViewOfFile(const MappedView& view, size_t bytes) = 0;

  // UnmapViewOfFile.
  virtual void UnmapViewOfFile(const MappedView& view) = 0;

  // CloseHandle of a file or mapping handle.
  virtual void CloseHandle(NativeHandle handle) = 0;
};

// The operating system's implementation; lives for the whole process.
FileMappingApi& SystemFileMapping();

// Owns a file or mapping handle and closes it through its port.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  UniqueHandle(FileMappingApi* api, NativeHandle handle) : api_(api), handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, kNoHandle)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      api_ = other.api_;
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  NativeHandle get() const { return handle_; }
  bool valid() const { return handle_ != kNoHandle; }
  void Reset() {
    if (handle_ != kNoHandle) api_->CloseHandle(std::exchange(handle_, kNoHandle));
  }

 private:
  FileMappingApi* api_ = nullptr;
  NativeHandle handle_ = kNoHandle;
};

// Owns a mapped view and unmaps it through its port.
class UniqueView {
 public:
  UniqueView() = default;
  UniqueView(FileMappingApi* api, MappedView view) : api_(api), view_(view) {}
  UniqueView(UniqueView&& other) noexcept
      : api_(other.api_), view_(std::exchange(other.view_, MappedView{})) {}
  UniqueView& operator=(UniqueView&& other) noexcept {
    if (this != &other) {
      Reset();
      api_ = other.api_;
      view_ = std::exchange(other.view_, MappedView{});
    }
    return *this;
  }
  UniqueView(const UniqueView&) = delete;
  UniqueView& operator=(const UniqueView&) = delete;
  ~UniqueView() { Reset(); }

  const MappedView& get() const { return view_; }
  void* address() const { return view_.address; }
  size_t size() const { return view_.size; }
  bool valid() const { return view_.address != nullptr; }
  void Reset() {
    if (view_.address != nullptr) api_->UnmapViewOfFile(std::exchange(view_, MappedView{}));
  }

 private:
  FileMappingApi* api_ = nullptr;
  MappedView view_;
};

}  // namespace orvel::platform
