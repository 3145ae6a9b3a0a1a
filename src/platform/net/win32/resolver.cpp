/*
 * Looks host names up with GetAddrInfoW and flattens the linked answer list into a vector of plain
 * entries. A lookup first makes sure Winsock was started, then passes the caller's hints on
 * unchanged and copies out family, address bytes and IPv6 scope. The system's list is released
 * when the lookup returns, so the entries hold copies and no pointers into it.
 */
#include "platform/net/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

#include "platform/win32/unique_resource.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

// GetAddrInfoW's answers, given back with FreeAddrInfoW.
using AddrInfoList = win32::UniqueResource<ADDRINFOW*, &::FreeAddrInfoW>;

class Win32Resolver final : public Resolver {
 public:
  Result<std::vector<AddrInfoEntry>> LookupAddrInfo(std::string_view host,
                                                    const AddrInfoHints& hints) override {
    // GetAddrInfoW needs Winsock started; the count is per process and a
    // second start is harmless.
    static const int startup = [] {
      WSADATA data;
      return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    // The static keeps the first start's result for the life of the process, so a failed start
    // makes later lookups return the same error without trying again.
    if (startup != 0) return Error::FromWindows(static_cast<uint32_t>(startup));

    ADDRINFOW want{};
    want.ai_flags = hints.flags;
    want.ai_family = hints.family;
    want.ai_socktype = hints.socket_type;
    want.ai_protocol = hints.protocol;
    AddrInfoList list;
    const INT rc = GetAddrInfoW(win32::ToWide(host).c_str(), nullptr, &want, list.Put());
    if (rc != 0) return Error::FromWindows(static_cast<uint32_t>(rc));
    std::vector<AddrInfoEntry> entries;
    for (const ADDRINFOW* ai = list.Get(); ai != nullptr; ai = ai->ai_next) {
      AddrInfoEntry entry;
      entry.family = static_cast<uint16_t>(ai->ai_family);
      if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
        // The bytes stay in network order; IPv4 fills the first 4 and IPv6 all 16.
        std::memcpy(entry.bytes.data(), &sin->sin_addr, 4);
      } else if (ai->ai_family == AF_INET6 && ai->ai_addr != nullptr) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
        std::memcpy(entry.bytes.data(), &sin6->sin6_addr, 16);
        entry.scope_id = sin6->sin6_scope_id;
      }
      entries.push_back(entry);
    }
    return entries;
  }
};

}  // namespace

Resolver& SystemResolver() {
  static Win32Resolver resolver;
  return resolver;
}

}  // namespace orvel::platform
