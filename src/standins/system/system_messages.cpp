/*
 * Turns two kinds of protocol value into readable text: a GUID's bytes into the braced form, and a
 * call number into the name of the call. Neither function keeps state, so threads may use them at
 * the same time.
 */
#include "standins/system/system_messages.h"

#include <cstdio>

namespace orvel::standin {

// The first three groups are stored little-endian and must be turned round; the last eight bytes
// are printed as they lie. Leading bytes 78 56 34 12 thus give 12345678.
std::string GuidText(const platform::InterfaceGuid& guid) {
  const auto& b = guid.bytes;
  auto le = [&b](int at, int size) {
    unsigned long v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: for 34 12, v
    // goes from 0x12 to 0x1234.
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  };
  // The text takes 38 characters and a terminating zero; with a longer format snprintf would cut
  // it short.
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04lX-%04lX-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                le(0, 4), le(4, 2), le(6, 2), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// Returns string literals, which callers must not free and may keep.
const char* SystemCallName(SystemCall call) {
  switch (call) {
    case SystemCall::kHello:
      return "Hello";
    case SystemCall::kNote:
      return "Note";
    case SystemCall::kNotifications:
      return "Notifications";
    case SystemCall::kCounters:
      return "Counters";
    case SystemCall::kGetIpForwardTable2:
      return "GetIpForwardTable2";
    case SystemCall::kInitializeIpForwardEntry:
      return "InitializeIpForwardEntry";
    case SystemCall::kCreateIpForwardEntry2:
      return "CreateIpForwardEntry2";
    case SystemCall::kDeleteIpForwardEntry2:
      return "DeleteIpForwardEntry2";
    case SystemCall::kGetUnicastIpAddressTable:
      return "GetUnicastIpAddressTable";
    case SystemCall::kInitializeUnicastIpAddressEntry:
      return "InitializeUnicastIpAddressEntry";
    case SystemCall::kCreateUnicastIpAddressEntry:
      return "CreateUnicastIpAddressEntry";
    case SystemCall::kDeleteUnicastIpAddressEntry:
      return "DeleteUnicastIpAddressEntry";
    case SystemCall::kInitializeIpInterfaceEntry:
      return "InitializeIpInterfaceEntry";
    case SystemCall::kGetIpInterfaceEntry:
      return "GetIpInterfaceEntry";
    case SystemCall::kSetIpInterfaceEntry:
      return "SetIpInterfaceEntry";
    case SystemCall::kGetIfEntry2:
      return "GetIfEntry2";
    case SystemCall::kGetAdaptersAddresses:
      return "GetAdaptersAddresses";
    case SystemCall::kConvertInterfaceLuidToGuid:
      return "ConvertInterfaceLuidToGuid";
    case SystemCall::kSetInterfaceDnsSettings:
      return "SetInterfaceDnsSettings";
    case SystemCall::kNotifyIpInterfaceChange:
      return "NotifyIpInterfaceChange";
    case SystemCall::kNotifyRouteChange2:
      return "NotifyRouteChange2";
    case SystemCall::kCancelMibChangeNotify2:
      return "CancelMibChangeNotify2";
    case SystemCall::kAddAdapter:
      return "AddAdapter";
    case SystemCall::kRemoveAdapter:
      return "RemoveAdapter";
    case SystemCall::kDriverReport:
      return "DriverReport";
    case SystemCall::kFwpmEngineOpen0:
      return "FwpmEngineOpen0";
    case SystemCall::kFwpmEngineClose0:
      return "FwpmEngineClose0";
    case SystemCall::kFwpmTransactionBegin0:
      return "FwpmTransactionBegin0";
    case SystemCall::kFwpmTransactionCommit0:
      return "FwpmTransactionCommit0";
    case SystemCall::kFwpmTransactionAbort0:
      return "FwpmTransactionAbort0";
    case SystemCall::kFwpmProviderAdd0:
      return "FwpmProviderAdd0";
    case SystemCall::kFwpmSubLayerAdd0:
      return "FwpmSubLayerAdd0";
    case SystemCall::kFwpmFilterAdd0:
      return "FwpmFilterAdd0";
    // kLast has this same value, so a case of its own would be a duplicate and not compile.
    case SystemCall::kFwpmGetAppIdFromFileName0:
      return "FwpmGetAppIdFromFileName0";
  }
  // Reached by a number that matches no enumerator, as a cast can produce.
  return "unknown";
}

}  // namespace orvel::standin
