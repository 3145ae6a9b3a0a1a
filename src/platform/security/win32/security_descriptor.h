// Windows: the security descriptors GetSecurityInfo and
// GetNamedSecurityInfoW allocate, shared by the file port and the
// file-security port, so a descriptor read through either is read by the
// other.
#pragma once

#include <windows.h>

#include <memory>

#include "base/result.h"
#include "platform/security/security_descriptor.h"
#include "platform/win32/native_handles.h"

namespace orvel::platform::win32 {

using OwnedDescriptorMemory = UniqueLocalMemory<PSECURITY_DESCRIPTOR>;

class Win32SecurityDescriptor final : public SecurityDescriptor {
 public:
  explicit Win32SecurityDescriptor(OwnedDescriptorMemory descriptor)
      : descriptor_(std::move(descriptor)) {}

  PSECURITY_DESCRIPTOR get() const { return descriptor_.Get(); }

 private:
  OwnedDescriptorMemory descriptor_;
};

inline PSECURITY_DESCRIPTOR NativeDescriptor(const SecurityDescriptor& descriptor) {
  return static_cast<const Win32SecurityDescriptor&>(descriptor).get();
}

// The result of a call that returned `error` and allocated `descriptor`.
Result<std::unique_ptr<SecurityDescriptor>> OwnedDescriptor(DWORD error,
                                                            OwnedDescriptorMemory descriptor);

// GetSecurityInfo(handle, SE_FILE_OBJECT) for the descriptor only.
Result<std::unique_ptr<SecurityDescriptor>> FileHandleSecurityInfo(HANDLE handle,
                                                                   uint32_t security_information);

}  // namespace orvel::platform::win32
