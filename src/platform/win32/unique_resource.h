// One owner for every kind of Windows handle and system allocation: a
// move-only value that holds a handle (or a pointer the system allocated)
// and hands it to the kind's release function exactly once, when the owner
// is reset, assigned over or destroyed. Each kind is an alias naming its
// release function and the value that means "nothing held" (null for most,
// INVALID_HANDLE_VALUE, written -1, for files, snapshots and searches); the
// aliases are in native_handles.h and beside the adapters whose library
// binds the release function on first use.
//
// No Windows header is needed here, so the owner itself is tested on the
// host with a release function of the test's own.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace orvel::platform::win32 {

template <typename T, auto Free, intptr_t Invalid = 0>
class UniqueResource {
 public:
  static T InvalidValue() {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(Invalid);
    } else {
      return static_cast<T>(Invalid);
    }
  }

  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Detach()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  T Get() const { return value_; }
  bool IsValid() const { return value_ != InvalidValue(); }
  explicit operator bool() const { return IsValid(); }

  // The address a Windows call writes a new value to; what was held is
  // released first, so an owner reused for a second call cannot leak.
  T* Put() {
    Reset();
    return &value_;
  }

  // Gives the value up without releasing it.
  [[nodiscard]] T Detach() { return std::exchange(value_, InvalidValue()); }

  void Reset(T value = InvalidValue()) {
    const T old = std::exchange(value_, value);
    if (old != InvalidValue()) (void)Free(old);
  }

 private:
  T value_ = InvalidValue();
};

}  // namespace orvel::platform::win32
