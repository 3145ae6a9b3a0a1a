/*
 * Gives the symbol name for a WireGuardExport value, as a view over a string literal, so it stays
 * valid for the whole process and nothing needs freeing.
 */
#include "platform/libraries/wireguard_driver.h"

namespace orvel::platform {

std::string_view WireGuardExportName(WireGuardExport which) {
  switch (which) {
    case WireGuardExport::kCreateAdapter:
      return "WireGuardCreateAdapter";
    case WireGuardExport::kCloseAdapter:
      return "WireGuardCloseAdapter";
    case WireGuardExport::kGetAdapterLUID:
      return "WireGuardGetAdapterLUID";
    case WireGuardExport::kGetRunningDriverVersion:
      return "WireGuardGetRunningDriverVersion";
    case WireGuardExport::kSetAdapterLogging:
      return "WireGuardSetAdapterLogging";
    case WireGuardExport::kSetConfiguration:
      return "WireGuardSetConfiguration";
    case WireGuardExport::kSetAdapterState:
      return "WireGuardSetAdapterState";
    case WireGuardExport::kGetAdapterState:
      return "WireGuardGetAdapterState";
    case WireGuardExport::kSetLogger:
      return "WireGuardSetLogger";
  }
  // Reached only by a value with no case above, such as an integer cast to the enum. With no
  // default label, compilers can warn when a new enumerator lacks a case.
  return "";
}

}  // namespace orvel::platform
