/*
 * Fetches the file's DACL, renders it as SDDL text and has the descriptor reader pick the other
 * accounts out of that text; the warning function joins the result into one line and turns an
 * error into no warning.
 */
#include "tunnel/configuration_readers.h"

#include <memory>

#include "base/format.h"
#include "descriptor_reader/descriptor_check.h"
#include "descriptor_reader/sddl_rights.h"

namespace orvel::tunnel {

Result<std::vector<std::string>> otherReaders(platform::FileSecurity& security,
                                              std::string_view path) {
  Result<std::unique_ptr<platform::SecurityDescriptor>> descriptor = security.GetNamedSecurityInfo(
      path, platform::kSeFileObject, platform::kDaclSecurityInformation);
  if (!descriptor.ok()) return std::move(descriptor).error();
  // A successful call can still carry a null pointer, and the calls below dereference it.
  if (*descriptor == nullptr) return Errorf("missing security descriptor: %s", path);
  Result<platform::DaclPresence> dacl = security.GetSecurityDescriptorDacl(**descriptor);
  if (!dacl.ok()) return std::move(dacl).error();
  // A null DACL grants everyone full access yet has no entries to parse, so Everyone's SDDL alias
  // is returned directly.
  if (dacl->present && dacl->null) return std::vector<std::string>{"WD"};
  Result<std::string> sddl = security.ConvertSecurityDescriptorToStringSecurityDescriptor(
      **descriptor, platform::kSddlRevision1, dll_security::kAllSecurityInformation);
  if (!sddl.ok()) return std::move(sddl).error();
  Result<std::string> account = security.ProcessAccountSid();
  if (!account.ok()) return std::move(account).error();
  return dll_security::readersInSDDL(*sddl, *account);
}

std::optional<std::string> configurationReadersWarning(platform::FileSecurity& security,
                                                       std::string_view path) {
  Result<std::vector<std::string>> readers = otherReaders(security, path);
  // An error and an empty list look the same to the caller.
  if (!readers.ok() || readers->empty()) return std::nullopt;
  std::string names;
  for (const std::string& reader : *readers) {
    // Readers "WD" and "BU" become "WD, BU".
    if (!names.empty()) names += ", ";
    names += reader;
  }
  return Sprintf("Warning: the configuration file can be read by other accounts: %s", names);
}

}  // namespace orvel::tunnel
