// The system's entry point of Orvel_wireguard.exe: a program of the windowed
// subsystem (started by the service control manager, no console).
#include <windows.h>

#include "internal/platform/pc/process/wireguard/entry.h"

namespace {

// The tunnel service joins the program in a later change; until then the
// launch reports that it has nothing to run.
orvel::Status RunUnavailable(std::string_view) {
  return orvel::Error("the tunnel service is not part of this build");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return orvel::wireguard::Main(RunUnavailable);
}
