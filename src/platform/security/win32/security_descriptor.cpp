#include "platform/security/win32/security_descriptor.h"

// After windows.h.
#include <aclapi.h>

#include <utility>

#include "platform/win32/system_function.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform::win32 {
namespace {

SystemFunction<decltype(&::GetSecurityInfo)> getSecurityInfo{kAdvapi32, "GetSecurityInfo"};

}  // namespace

Result<std::unique_ptr<SecurityDescriptor>> OwnedDescriptor(DWORD error,
                                                            OwnedDescriptorMemory descriptor) {
  if (error != ERROR_SUCCESS) return WindowsFailure(error);
  if (!descriptor) return std::unique_ptr<SecurityDescriptor>();
  return std::unique_ptr<SecurityDescriptor>(
      std::make_unique<Win32SecurityDescriptor>(std::move(descriptor)));
}

Result<std::unique_ptr<SecurityDescriptor>> FileHandleSecurityInfo(HANDLE handle,
                                                                   uint32_t security_information) {
  OwnedDescriptorMemory descriptor;
  const DWORD error = getSecurityInfo.Get()(handle, SE_FILE_OBJECT, security_information, nullptr,
                                            nullptr, nullptr, nullptr, descriptor.Put());
  return OwnedDescriptor(error, std::move(descriptor));
}

}  // namespace orvel::platform::win32
