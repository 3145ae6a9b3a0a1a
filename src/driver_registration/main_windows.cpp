// The system's entry point of Pellam.exe: a program of the windowed
// subsystem with the ANSI entry point, whose command line arrives without
// the program's name and the blanks after it.
#include <windows.h>

#include "driver_registration/pellam.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR command_line, int) {
  return orvel::driver_registration::Main(command_line, orvel::platform::SystemAnsiText(),
                                          orvel::platform::SystemMessageBoxApi(),
                                          orvel::platform::LinkedNetsieveLibrary());
}
