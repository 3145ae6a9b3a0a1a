/*
 * Produces two byte blobs that identify the running process to the filtering engine: the
 * application id of its executable, and a security descriptor that grants match access to its
 * service SID. Both functions get their data through the Wfp interface, stop at the first failure
 * and wrap it here, where the location is known. isServiceSid picks the right group out of the
 * process token.
 */
#include "tunnel/firewall/identity.h"

#include <utility>

#include "platform/net/wfp_keys.h"
#include "platform/windows_errors.h"
#include "tunnel/firewall/firewall_error.h"

namespace orvel::firewall {
namespace {

constexpr uint32_t kTokenQuery = 0x0008;
// SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_OWNER: how the
// service SID sits in a service's token. Mandatory groups and the owner
// Administrators group carry other bits.
constexpr uint32_t kServiceSidAttributes = 0xE;
constexpr uint8_t kSidRevision = 1;
constexpr uint8_t kSidMaxSubAuthorities = 15;
constexpr uint32_t kSecurityServiceIdBaseRid = 80;
constexpr uint32_t kSecurityServiceIdRidCount = 6;
constexpr uint32_t kGrantAccess = 1;
constexpr uint32_t kNoInheritance = 0;
constexpr uint32_t kTrusteeIsSid = 0;
constexpr uint32_t kTrusteeIsGroup = 2;
constexpr uint32_t kSecurityDescriptorRevision = 1;

}  // namespace

bool isServiceSid(const std::vector<uint8_t>& sid) {
  // Valid (IsValidSid): revision 1, at most 15 sub-authorities, and exactly
  // as long as its count says.
  if (sid.size() < 8 || sid[0] != kSidRevision || sid[1] > kSidMaxSubAuthorities) return false;
  uint8_t count = sid[1];
  // Eight header bytes plus four per sub-authority: a count of 6 needs exactly 32 bytes. This also
  // keeps the reads below inside the vector.
  if (sid.size() != 8u + 4u * count) return false;
  // SECURITY_NT_AUTHORITY {0,0,0,0,0,5}.
  static constexpr uint8_t kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
  for (int i = 0; i < 6; ++i)
    if (sid[2 + i] != kNtAuthority[i]) return false;
  if (count < kSecurityServiceIdRidCount) return false;
  // Sub-authorities are little-endian, so bytes 50 00 00 00 (hex) give 80, the start of S-1-5-80
  // service SIDs.
  uint32_t first = static_cast<uint32_t>(sid[8]) | sid[9] << 8 | sid[10] << 16 |
                   static_cast<uint32_t>(sid[11]) << 24;
  return first == kSecurityServiceIdBaseRid;
}

Result<std::vector<uint8_t>> getCurrentProcessAppID(platform::Wfp& wfp) {
  auto path = wfp.ExecutablePath();
  if (!path.ok()) return wrapErr(std::move(path).error());
  auto appId = wfp.GetAppIdFromFileName(*path);
  if (!appId.ok()) return wrapErr(std::move(appId).error());
  return std::move(*appId);
}

Result<std::vector<uint8_t>> getCurrentProcessSecurityDescriptor(platform::Wfp& wfp) {
  auto groups = wfp.CurrentProcessTokenGroups(kTokenQuery);
  if (!groups.ok()) return wrapErr(std::move(groups).error());

  // Points into groups, which must stay alive until the SID is copied into access below.
  const std::vector<uint8_t>* serviceSid = nullptr;
  for (const platform::WfpTokenGroup& group : *groups) {
    // The attributes are compared whole, not as a mask, so a group with additional bits is passed
    // over. The first match wins.
    if (group.attributes == kServiceSidAttributes && isServiceSid(group.sid)) {
      serviceSid = &group.sid;
      break;
    }
  }
  // Built from a Windows code so that wrapErr adds the location; an error without one would pass
  // through unchanged.
  if (serviceSid == nullptr) return wrapErr(Error::FromWindows(platform::kErrorNoSuchGroup));

  platform::WfpExplicitAccess access;
  access.accessPermissions = platform::kFwpActrlMatchFilter;
  access.accessMode = kGrantAccess;
  access.inheritance = kNoInheritance;
  access.trusteeForm = kTrusteeIsSid;
  access.trusteeType = kTrusteeIsGroup;
  access.trusteeSid = *serviceSid;
  // The list has this single entry, so the descriptor grants the match right to the service SID
  // alone.
  auto dacl = wfp.SetAclEntries({access});
  if (!dacl.ok()) return wrapErr(std::move(dacl).error());

  // The DACL must be marked present: Windows treats a descriptor without one as granting access to
  // everyone.
  auto descriptor = wfp.MakeSelfRelativeSecurityDescriptor(
      kSecurityDescriptorRevision, /*daclPresent=*/true, *dacl, /*daclDefaulted=*/false);
  if (!descriptor.ok()) return wrapErr(std::move(descriptor).error());
  return std::move(*descriptor);
}

}  // namespace orvel::firewall
