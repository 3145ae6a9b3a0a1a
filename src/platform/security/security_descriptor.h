// A security descriptor the system allocated for the caller, as the file
// port and the file-security port hand it out.
#pragma once

namespace orvel::platform {

// Destroying it frees it (LocalFree).
class SecurityDescriptor {
 public:
  virtual ~SecurityDescriptor() = default;
};

}  // namespace orvel::platform
