/*
 * Looks up host names with the POSIX getaddrinfo and answers in Windows terms. The hints' family
 * is translated on the way in, and error codes and address families on the way out. The answer is
 * copied out of the system's linked list, which a small guard frees on leaving the lookup.
 */
#include "platform/net/resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace orvel::platform {
namespace {

// getaddrinfo's failures as the Windows socket errors GetAddrInfoW gives.
uint32_t windowsCodeOf(int eai) {
  switch (eai) {
    case EAI_NONAME:
      return kWsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return kWsaNoData;
#endif
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_MEMORY:
      return 8;  // WSA_NOT_ENOUGH_MEMORY
    case EAI_FAMILY:
      return 10047;  // WSAEAFNOSUPPORT
    case EAI_SOCKTYPE:
      return 10044;  // WSAESOCKTNOSUPPORT
    case EAI_SERVICE:
      return 10109;  // WSATYPE_NOT_FOUND
    case EAI_BADFLAGS:
      return 10022;  // WSAEINVAL
    // Failures without a case, such as EAI_FAIL and EAI_SYSTEM, end up here; for EAI_SYSTEM the
    // detail in errno is not passed on.
    default:
      return kWsaNoRecovery;
  }
}

int posixFamily(uint16_t family) {
  // The numbers differ between systems: IPv6 is 23 on Windows but 10 on Linux. A family other than
  // the two becomes AF_UNSPEC, which asks for both.
  switch (family) {
    case kAfInet:
      return AF_INET;
    case kAfInet6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

// Owns the list from getaddrinfo, so it is freed even if growing the vector throws. The null check
// matters because freeaddrinfo need not accept null.
struct AddrInfoList {
  addrinfo* head = nullptr;
  ~AddrInfoList() {
    if (head != nullptr) freeaddrinfo(head);
  }
};

class PosixResolver final : public Resolver {
 public:
  Result<std::vector<AddrInfoEntry>> LookupAddrInfo(std::string_view host,
                                                    const AddrInfoHints& hints) override {
    addrinfo want{};
    want.ai_flags = hints.flags;
    want.ai_family = posixFamily(hints.family);
    want.ai_socktype = hints.socket_type == kSockDgram ? SOCK_DGRAM : hints.socket_type;
    want.ai_protocol = hints.protocol;
    AddrInfoList list;
    // A string_view need not end in a null character, which getaddrinfo requires, so the host is
    // copied first.
    const std::string name(host);
    const int rc = getaddrinfo(name.c_str(), nullptr, &want, &list.head);
    if (rc != 0) return Error::FromWindows(windowsCodeOf(rc));
    std::vector<AddrInfoEntry> entries;
    for (const addrinfo* ai = list.head; ai != nullptr; ai = ai->ai_next) {
      AddrInfoEntry entry;
      if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
        entry.family = kAfInet;
        // The address is already in network order, so it is copied without swapping. The other 12
        // bytes stay zero.
        std::memcpy(entry.bytes.data(),
                    &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
      } else if (ai->ai_family == AF_INET6 && ai->ai_addr != nullptr) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
        entry.family = kAfInet6;
        std::memcpy(entry.bytes.data(), &sin6->sin6_addr, 16);
        entry.scope_id = sin6->sin6_scope_id;
      } else {
        // Another family, or an entry without an address, keeps the host's own family number and
        // zero bytes.
        entry.family = static_cast<uint16_t>(ai->ai_family);
      }
      entries.push_back(entry);
    }
    return entries;
  }
};

}  // namespace

Resolver& SystemResolver() {
  static PosixResolver resolver;
  return resolver;
}

}  // namespace orvel::platform
