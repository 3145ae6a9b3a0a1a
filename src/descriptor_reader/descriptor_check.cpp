/*
 * Judges one security descriptor by checks that stop at the first failure, the last being
 * lowPrivilegeWriteInSDDL's search of the text form for untrusted writers and owners.
 */
#include "descriptor_reader/descriptor_check.h"

#include <string>

#include "base/format.h"
#include "descriptor_reader/sddl_rights.h"

namespace orvel::dll_security {
Status verifyDescriptor(platform::FileSecurity& security,
                        const platform::SecurityDescriptor* descriptor, std::string_view path,
                        std::string_view own_account) {
  if (descriptor == nullptr) return Errorf("missing security descriptor: %s", path);
  Result<platform::DaclPresence> dacl = security.GetSecurityDescriptorDacl(*descriptor);
  if (!dacl.ok()) return Errorf("read dacl failed: %s: %w", path, dacl.error());
  if (!dacl->present) {
    return Errorf("read dacl failed: %s: %w", path,
                  Error::FromWindows(platform::kErrorObjectNotFound));
  }
  // A null DACL grants everyone full access, whereas one present without entries grants nobody any
  // and passes here.
  if (dacl->null) return Errorf("empty dacl is not allowed: %s", path);
  // The text must include the owner, or the reader reports "owner (none)" and the check fails.
  Result<std::string> sddl = security.ConvertSecurityDescriptorToStringSecurityDescriptor(
      *descriptor, platform::kSddlRevision1, kAllSecurityInformation);
  if (!sddl.ok() || sddl->empty()) return Errorf("convert security descriptor failed: %s", path);
  const LowPrivilegeWrite write = lowPrivilegeWriteInSDDL(*sddl, own_account);
  if (write.found) {
    // The trustee can also be a phrase, such as "owner BU" or "unreadable entry ...".
    return Errorf("low privilege trustee has write access: %s: %s", path, write.trustee);
  }
  return Ok();
}

}  // namespace orvel::dll_security
