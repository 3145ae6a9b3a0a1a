// The system's name resolver (GetAddrInfoW). Failures are Windows socket
// errors, such as WSAHOST_NOT_FOUND (11001) and WSATRY_AGAIN (11002).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/net/address_family.h"

namespace orvel::platform {

inline constexpr uint32_t kWsaHostNotFound = 11001;
inline constexpr uint32_t kWsaTryAgain = 11002;
inline constexpr uint32_t kWsaNoRecovery = 11003;
inline constexpr uint32_t kWsaNoData = 11004;

inline constexpr int kSockDgram = 2;

struct AddrInfoHints {
  int flags = 0;
  uint16_t family = kAfUnspec;  // Windows values
  int socket_type = 0;
  int protocol = 0;
};

// One entry of the answer, in the order the system returned it.
struct AddrInfoEntry {
  uint16_t family = 0;              // Windows value; others pass through as given
  std::array<uint8_t, 16> bytes{};  // network order; IPv4 in the first 4
  uint32_t scope_id = 0;            // IPv6 only
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  // GetAddrInfoW for `host` without a service name; the system's list is
  // copied and released (FreeAddrInfoW) before this returns.
  virtual Result<std::vector<AddrInfoEntry>> LookupAddrInfo(std::string_view host,
                                                            const AddrInfoHints& hints) = 0;
};

// The system's resolver; lives for the whole process.
Resolver& SystemResolver();

}  // namespace orvel::platform
