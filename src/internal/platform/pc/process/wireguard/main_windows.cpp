// The system's entry point of Orvel_wireguard.exe: a program of the windowed
// subsystem (started by the service control manager, no console).
//
// Built a second time, for the Wine service runs only, with
// ORVEL_WITH_SERVICE_SID: that copy's filtering engine sees the service SID
// in the token groups, which Windows gives a service and Wine does not.
#include <windows.h>

#include "internal/platform/pc/process/wireguard/entry.h"
#include "internal/platform/pc/process/wireguard/system_service.h"
#include "tunnel/service.h"

#ifdef ORVEL_WITH_SERVICE_SID
#include "internal/platform/pc/process/wireguard/service_sid/service_sid.h"
#endif

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return orvel::wireguard::Main([](std::string_view path) {
#ifdef ORVEL_WITH_SERVICE_SID
    orvel::wireguard::AddServiceSidForTunnel(path);
#endif
    return orvel::tunnel::Run(path, orvel::wireguard::SystemServiceSystem());
  });
}
