// The calls of the IP Helper port, one line each: the Windows function (the
// port's method of the same name) and what it changes on the system. Every
// side of a call is derived from this list: its name in the recording of
// simulated calls and in the Win32 adapter's binding, the forwarding
// decorator's hooks, the stand-in library's messages to the simulated
// system process and their names there, and which calls the simulated
// network waits after. A call added here makes the compiler ask for its
// handler in the system process and for its steps in the fault sweep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::platform {

// What a call changes on the system.
enum class IpHelperWrites : uint8_t {
  kNothing,   // a read, a row prepared in the caller's memory, a registration
  kRows,      // routes, unicast addresses or IP interface rows: notified
  kSettings,  // settings no change notification reports (DNS)
};

// X(name, writes), in the order of the port.
#define ORVEL_IP_HELPER_CALLS(X)               \
  X(GetIpForwardTable2, kNothing)              \
  X(InitializeIpForwardEntry, kNothing)        \
  X(CreateIpForwardEntry2, kRows)              \
  X(DeleteIpForwardEntry2, kRows)              \
  X(GetUnicastIpAddressTable, kNothing)        \
  X(InitializeUnicastIpAddressEntry, kNothing) \
  X(CreateUnicastIpAddressEntry, kRows)        \
  X(DeleteUnicastIpAddressEntry, kRows)        \
  X(InitializeIpInterfaceEntry, kNothing)      \
  X(GetIpInterfaceEntry, kNothing)             \
  X(SetIpInterfaceEntry, kRows)                \
  X(GetIfEntry2, kNothing)                     \
  X(GetIfTable2, kNothing)                     \
  X(ConvertInterfaceAliasToLuid, kNothing)     \
  X(GetAdaptersAddresses, kNothing)            \
  X(ConvertInterfaceLuidToGuid, kNothing)      \
  X(SetInterfaceDnsSettings, kSettings)        \
  X(GetInterfaceDnsSettings, kNothing)         \
  X(NotifyIpInterfaceChange, kNothing)         \
  X(NotifyRouteChange2, kNothing)              \
  X(CancelMibChangeNotify2, kNothing)

enum class IpHelperCall : uint8_t {
#define ORVEL_IP_HELPER_CALL_ID(name, writes) k##name,
  ORVEL_IP_HELPER_CALLS(ORVEL_IP_HELPER_CALL_ID)
#undef ORVEL_IP_HELPER_CALL_ID
};

struct IpHelperCallInfo {
  IpHelperCall call;
  const char* name;
  IpHelperWrites writes;
};

inline constexpr IpHelperCallInfo kIpHelperCalls[] = {
#define ORVEL_IP_HELPER_CALL_INFO(name, writes) \
  {IpHelperCall::k##name, #name, IpHelperWrites::writes},
    ORVEL_IP_HELPER_CALLS(ORVEL_IP_HELPER_CALL_INFO)
#undef ORVEL_IP_HELPER_CALL_INFO
};

constexpr const IpHelperCallInfo& InfoOf(IpHelperCall call) {
  return kIpHelperCalls[static_cast<size_t>(call)];
}
// The Windows function's name, as the recording and the binding use it.
constexpr const char* NameOf(IpHelperCall call) { return InfoOf(call).name; }
// Whether a change notification may follow the call.
constexpr bool WritesRows(IpHelperCall call) {
  return InfoOf(call).writes == IpHelperWrites::kRows;
}

}  // namespace orvel::platform
