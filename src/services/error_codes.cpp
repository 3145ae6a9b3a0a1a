/*
 * Turns a service error code into text, an error value or an exit status. The text comes from a
 * table indexed by the code's number, and both error builders take their wording from it. The exit
 * status ignores wording and searches the failure for a Windows code first.
 */
#include "services/error_codes.h"

#include <array>
#include <string>

#include "base/format.h"

namespace orvel::services {
namespace {

// Position is the code's value, so index 3 belongs to kCreateNetworkAdapter. Too few entries would
// still compile and leave empty messages at the end.
constexpr std::array<std::string_view, 17> kMessages = {
    "No error",
    "Unable to open log file",
    "Unable to load configuration from path",
    "Unable to create network adapter",
    "Unable to resolve one or more DNS hostname endpoints",
    "Unable to enable firewall rules",
    "Unable to set device configuration",
    "Unable to bring up adapter",
    "Unable to bind sockets to default route",
    "Unable to monitor default route MTU for changes",
    "Unable to configure adapter network settings",
    "Unable to determine path of running executable",
    "Unable to track existing tunnels",
    "Unable to enumerate current sessions",
    "Unable to drop privileges",
    "An error occurred while running a configuration script command",
    "An internal Windows error has occurred",
};

}  // namespace

std::string_view String(Error code) {
  const auto index = static_cast<uint32_t>(code);
  if (index >= kMessages.size()) return "An unknown error has occurred";
  return kMessages[index];
}

orvel::Error AsError(Error code) { return orvel::Error(std::string(String(code))); }

std::optional<orvel::Error> CombineErrors(const std::optional<orvel::Error>& err, Error code) {
  if (code == Error::kSuccess) return err;
  if (!err) return AsError(code);
  // %w keeps the failure in the chain, so DetermineErrorCode can still find its Windows code.
  return Errorf("%s: %w", String(code), *err);
}

ExitCode DetermineErrorCode(const std::optional<orvel::Error>& err, Error code) {
  if (err) {
    if (auto windows_code = FindWindowsCode(*err)) return {false, *windows_code};
  }
  if (code != Error::kSuccess) return {true, static_cast<uint32_t>(code)};
  return {false, 0};
}

}  // namespace orvel::services
