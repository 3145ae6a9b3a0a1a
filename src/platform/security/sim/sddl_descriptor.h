// The simulated Windows keeps a security descriptor as its SDDL text. A
// descriptor read from a file, by name or through an open handle, holds the
// parts the caller asked for; the simulated file-security port reads it
// back. Text that belongs to no part is kept in front, so that a reader of
// the text form sees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/security/file_security.h"

namespace orvel::platform::sim {

// Owned by Administrators; everyone may read and execute, only SYSTEM and
// Administrators may write.
inline constexpr const char* kSafeSddl = "O:BAD:PAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)";

class SddlDescriptor final : public SecurityDescriptor {
 public:
  // `key` names the file it was read from; `live` counts the descriptors
  // not yet freed.
  SddlDescriptor(std::string key, std::string sddl, std::shared_ptr<std::atomic<int>> live);
  ~SddlDescriptor() override;

  const std::string& key() const { return key_; }
  const std::string& sddl() const { return sddl_; }

 private:
  std::string key_;
  std::string sddl_;
  std::shared_ptr<std::atomic<int>> live_;
};

// The parts of `sddl` ("O:", "G:", "D:", "S:") that `security_information`
// asks for, in that order.
std::string SddlParts(std::string_view sddl, uint32_t security_information);

// What GetSecurityDescriptorDacl says of a descriptor with this text: ""
// has no DACL, "D:NO_ACCESS_CONTROL" a null one, "D:" an empty one.
DaclPresence SddlDaclPresence(std::string_view sddl);

}  // namespace orvel::platform::sim
