#include "internal/platform/pc/process/wireguard/launch/launch.h"

#include "base/windows_path.h"
#include "conf/storage.h"
#include "tunnel/deterministic_guid.h"

namespace orvel::wireguard::launch {

Status WireGuardTunnelService(std::string_view path, const RunFunction& run, LineWriter& writer) {
  // The ring log and the configuration live in the installation directory,
  // not in a data directory of their own.
  conf::PresetRootDirectory(WindowsPathDir(path));
  // The adapter's GUID depends on the tunnel name alone, so it stays the
  // same across configuration changes.
  tunnel::SetFixedGUIDMode(true);
  Status status = run(path);
  if (!status.ok()) writer.Log("Tunnel Service run error", status.error());
  return status;
}

}  // namespace orvel::wireguard::launch
