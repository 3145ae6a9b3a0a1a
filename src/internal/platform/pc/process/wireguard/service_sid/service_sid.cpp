/*
 * Derives a service's SID from its name and adds it to the token groups that the firewall gets
 * from its filtering engine. The configuration path yields the tunnel name, that yields the
 * service name, and the SID computed from it is kept in the ServiceSidWfp for later answers.
 */
#include "internal/platform/pc/process/wireguard/service_sid/service_sid.h"

#include <gcrypt.h>

#include <cstring>

#include "base/gcrypt_init.h"
#include "conf/storage.h"
#include "tunnel/firewall/firewall.h"

namespace orvel::wireguard {

std::vector<uint8_t> ServiceSid(std::string_view service_name) {
  std::vector<uint8_t> utf16le;
  for (char c : service_name) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    utf16le.push_back(static_cast<uint8_t>(upper));
    // High byte of the UTF-16 unit, zero because names are ASCII: 'w' becomes 57 00.
    utf16le.push_back(0);
  }
  // libgcrypt has to be initialised before its hash functions are used.
  InitGcrypt();
  uint8_t digest[20];
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, utf16le.data(), utf16le.size());
  // Revision 1, six sub-authorities, authority 5 (NT), then 80 and the
  // digest's five words, all little-endian as they lie in the digest.
  static constexpr uint8_t kHeader[12] = {1, 6, 0, 0, 0, 0, 0, 5, 80, 0, 0, 0};
  // 12 + 20 = 32 bytes, which matches a SID of six sub-authorities: 8 + 6 * 4.
  std::vector<uint8_t> sid(sizeof kHeader + sizeof digest);
  std::memcpy(sid.data(), kHeader, sizeof kHeader);
  std::memcpy(sid.data() + sizeof kHeader, digest, sizeof digest);
  return sid;
}

ServiceSidWfp::ServiceSidWfp(platform::Wfp& inner, std::string_view service_name)
    : inner_(inner), sid_(ServiceSid(service_name)) {}

Result<std::vector<platform::WfpTokenGroup>> ServiceSidWfp::CurrentProcessTokenGroups(
    uint32_t desiredAccess) {
  auto groups = inner_.CurrentProcessTokenGroups(desiredAccess);
  // A failure of the inner engine is passed on unchanged, without the SID.
  if (!groups.ok()) return groups;
  groups->push_back(platform::WfpTokenGroup{sid_, 0xE});
  return groups;
}

// The engine is built on the first call that finds a name; later calls install that same engine,
// still with the first tunnel's SID.
void AddServiceSidForTunnel(std::string_view config_path) {
  auto name = conf::NameFromPath(config_path);
  if (!name.ok()) return;
  // Lives for the process: the firewall keeps using it.
  static ServiceSidWfp engine(platform::SystemWfp(), conf::ServiceNameOfTunnel(*name));
  firewall::SetFilteringEngine(engine);
}

}  // namespace orvel::wireguard
