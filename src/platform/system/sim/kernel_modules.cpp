/*
 * Answers queries for loaded modules and file versions from memory, as byte blocks with
 * little-endian fields. The module list is serialized afresh from the stored paths on each query
 * that succeeds. A version goes through three steps: the caller asks for the block's size, fetches
 * the block, then has the fixed version parsed from those bytes alone. An injected fault is
 * checked before the mutex is taken, so it leaves the query count and the recorded paths
 * unchanged.
 */
#include "platform/system/sim/kernel_modules.h"

#include <algorithm>
#include <cstring>
#include "platform/windows_errors.h"

namespace orvel::platform::sim {
namespace {

constexpr uint32_t kStatusInvalidInfoClass = 0xC0000003;
constexpr size_t kHeaderBytes = 8;
constexpr size_t kRecordBytes = 296;
constexpr size_t kNameOffsetAt = 38;
constexpr size_t kPathAt = 40;
constexpr size_t kPathBytes = 256;

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoBytes = 52;

// Stores the low byte first, so 0x0129 becomes 29 01. There is no range check: b must already
// reach at + 1.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

void KernelModules::AddModule(std::string path) {
  std::lock_guard lock(mutex_);
  paths_.push_back(std::move(path));
}

void KernelModules::FailWith(uint32_t status) {
  std::lock_guard lock(mutex_);
  failure_ = status;
}

int KernelModules::Queries() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

// The checks run in a fixed order: injected fault, planned status, information class, buffer
// length. Only the injected fault escapes queries_; a refused class or a short buffer counts as a
// query.
SystemInformation KernelModules::NtQuerySystemInformation(uint32_t info_class,
                                                          uint32_t buffer_length) {
  if (faults != nullptr) {
    // The call answers a status, not an error: the injected code stands
    // for one.
    if (auto injected = faults->Enter("NtQuerySystemInformation")) {
      // An injected error that carries no Windows code is answered as status 1.
      return SystemInformation{FindWindowsCode(*injected).value_or(1), {}, 0};
    }
  }
  std::lock_guard lock(mutex_);
  ++queries_;
  if (failure_) return SystemInformation{*failure_, {}, 0};
  if (info_class != kSystemModuleInformation) {
    return SystemInformation{kStatusInvalidInfoClass, {}, 0};
  }
  // Two modules need 8 + 296 * 2 = 600 bytes; an empty list still needs the 8-byte header.
  const size_t needed = kHeaderBytes + kRecordBytes * paths_.size();
  if (buffer_length < needed) {
    // The needed size travels with the mismatch so that the caller can ask again with a larger
    // buffer. The data holds only zeros, no partial list.
    return SystemInformation{kStatusInfoLengthMismatch, std::vector<uint8_t>(buffer_length, 0),
                             static_cast<uint32_t>(needed)};
  }
  std::vector<uint8_t> data(buffer_length, 0);
  put32(data, 0, static_cast<uint32_t>(paths_.size()));
  for (size_t i = 0; i < paths_.size(); ++i) {
    const size_t record = kHeaderBytes + kRecordBytes * i;
    const std::string& path = paths_[i];
    const size_t slash = path.find_last_of('\\');
    // For "\SystemRoot\System32\drivers\netkvm.sys" the last backslash is at 28, so the name
    // starts at 29. A path without a backslash is all name and gets 0.
    const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    put16(data, record + kNameOffsetAt, static_cast<uint16_t>(name_at));
    // At most 255 bytes go into the 256-byte field, so the zero fill always leaves a terminator.
    std::memcpy(&data[record + kPathAt], path.data(), std::min(path.size(), kPathBytes - 1));
  }
  return SystemInformation{kStatusSuccess, std::move(data), static_cast<uint32_t>(needed)};
}

void VersionResources::SetVersion(std::string path, uint16_t major, uint16_t minor, uint16_t build,
                                  uint16_t revision) {
  std::lock_guard lock(mutex_);
  // Version 10.0.19045.1 is kept as 0x000A0000 and 0x4A650001, the high part of each pair in the
  // upper 16 bits. A second call for the same path replaces the first.
  versions_[std::move(path)] = FixedFileVersion{static_cast<uint32_t>(major) << 16 | minor,
                                                static_cast<uint32_t>(build) << 16 | revision};
}

std::vector<std::string> VersionResources::Queried() const {
  std::lock_guard lock(mutex_);
  return queried_;
}

// VS_VERSIONINFO: wLength, wValueLength, wType, "VS_VERSION_INFO" in UTF-16
// with its terminator, padding to 4 bytes, then VS_FIXEDFILEINFO.
std::optional<std::vector<uint8_t>> VersionResources::block(std::string_view path) const {
  // The caller must hold mutex_. The path has to match the one given to SetVersion exactly,
  // including case.
  auto it = versions_.find(std::string(path));
  if (it == versions_.end()) return std::nullopt;
  const std::string key = "VS_VERSION_INFO";
  // The key's 15 characters and terminator take 32 bytes after the 6-byte header, so key_end is
  // 38, value_at is 40 and the block is 92 bytes long.
  const size_t key_end = 6 + (key.size() + 1) * 2;
  const size_t value_at = (key_end + 3) & ~size_t{3};
  std::vector<uint8_t> b(value_at + kFixedInfoBytes, 0);
  put16(b, 0, static_cast<uint16_t>(b.size()));
  put16(b, 2, kFixedInfoBytes);
  for (size_t i = 0; i < key.size(); ++i) put16(b, 6 + 2 * i, static_cast<uint16_t>(key[i]));
  put32(b, value_at, kFixedSignature);
  put32(b, value_at + 4, 0x00010000);
  put32(b, value_at + 8, it->second.file_version_ms);
  put32(b, value_at + 12, it->second.file_version_ls);
  put32(b, value_at + 16, it->second.file_version_ms);  // product version
  put32(b, value_at + 20, it->second.file_version_ls);
  return b;
}

Result<uint32_t> VersionResources::VersionInfoSize(std::string_view path) {
  if (faults != nullptr) {
    if (auto injected = faults->Enter("GetFileVersionInfoSizeW")) return *injected;
  }
  std::lock_guard lock(mutex_);
  // Recorded before the lookup, so a path without a version is listed too.
  queried_.emplace_back(path);
  auto b = block(path);
  if (!b) return Error::FromWindows(kErrorFileNotFound);
  return static_cast<uint32_t>(b->size());
}

Result<std::vector<uint8_t>> VersionResources::VersionInfo(std::string_view path, uint32_t size) {
  if (faults != nullptr) {
    if (auto injected = faults->Enter("GetFileVersionInfoW")) return *injected;
  }
  std::lock_guard lock(mutex_);
  auto b = block(path);
  if (!b) return Error::FromWindows(kErrorFileNotFound);
  if (size < b->size()) return Error::FromWindows(kErrorInsufficientBuffer);
  // A larger size pads the block with zeros, while the length field inside it keeps the unpadded
  // 92.
  b->resize(size, 0);
  return *b;
}

Result<FixedFileVersion> VersionResources::QueryRootValue(std::span<const uint8_t> block) {
  if (faults != nullptr) {
    if (auto injected = faults->Enter("VerQueryValueW")) return *injected;
  }
  if (block.size() < 6) return Error::FromWindows(kErrorResourceTypeNotFound);
  // The smaller of the stated and the real length bounds the parse, so neither padding nor an
  // overstated length is read as content.
  const size_t length = std::min<size_t>(get16(block, 0), block.size());
  const uint16_t value_length = get16(block, 2);
  size_t at = 6;
  while (at + 1 < length && get16(block, at) != 0) at += 2;
  // Steps over the terminator and rounds up to 4: the key's terminator at 36 gives 40. If no
  // terminator was found, the range check below fails before the signature is read.
  at = (at + 2 + 3) & ~size_t{3};
  if (value_length < kFixedInfoBytes || at + kFixedInfoBytes > length ||
      get32(block, at) != kFixedSignature) {
    return Error::FromWindows(kErrorResourceTypeNotFound);
  }
  return FixedFileVersion{get32(block, at + 8), get32(block, at + 12)};
}

}  // namespace orvel::platform::sim
