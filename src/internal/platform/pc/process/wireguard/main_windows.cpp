// The system's entry point of Orvel_wireguard.exe: a program of the windowed
// subsystem (started by the service control manager, no console).
#include <windows.h>

#include "internal/platform/pc/process/wireguard/entry.h"
#include "tunnel/service.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return orvel::wireguard::Main([](std::string_view path) { return orvel::tunnel::Run(path); });
}
