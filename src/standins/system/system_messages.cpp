/*
 * Turns interface GUIDs and message numbers into text, taking call names from the ports' own
 * tables where a message carries a port's call.
 */
#include "standins/system/system_messages.h"

#include <cstdio>

namespace orvel::standin {

std::string GuidText(const platform::InterfaceGuid& guid) {
  const auto& b = guid.bytes;
  auto le = [&b](int at, int size) {
    unsigned long v = 0;
    // Starts at the highest byte, so stored bytes 78 56 34 12 give 12345678.
    for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
  };
  // The text takes 38 characters plus the terminating null.
  char text[40];
  std::snprintf(text, sizeof text, "{%08lX-%04lX-%04lX-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                le(0, 4), le(4, 2), le(6, 2), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

const char* SystemCallName(SystemCall call) {
  if (auto ip_helper = IpHelperCallOf(call)) return platform::NameOf(*ip_helper);
  if (auto engine = EngineCallOf(call)) return platform::NameOf(*engine);
  // Only messages that belong to neither port get here; a number outside the enum ends as
  // "unknown", never null.
  switch (call) {
    case SystemCall::kHello:
      return "Hello";
    case SystemCall::kNote:
      return "Note";
    case SystemCall::kNotifications:
      return "Notifications";
    case SystemCall::kCounters:
      return "Counters";
    case SystemCall::kAddAdapter:
      return "AddAdapter";
    case SystemCall::kRemoveAdapter:
      return "RemoveAdapter";
    case SystemCall::kDriverReport:
      return "DriverReport";
    default:
      return "unknown";
  }
}

}  // namespace orvel::standin
