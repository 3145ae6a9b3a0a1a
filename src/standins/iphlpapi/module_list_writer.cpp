/*
 * Polls the modules loaded in this process from a detached background thread and rewrites a state
 * file when the resulting text differs from the last one written.
 */
#include "standins/iphlpapi/module_list_writer.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "standins/iphlpapi/iphlpapi_decode.h"
#include "standins/system/standin_files.h"

namespace orvel::standin {
namespace {

// The "module" lines of the modules now loaded.
std::string moduleLines() {
  std::ostringstream out;
  HMODULE modules[512];
  DWORD bytes = 0;
  if (EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) {
    // EnumProcessModules reports the bytes needed for all modules, which may exceed the array:
    // with 8-byte handles, 600 modules give 4800 bytes and a count of 600, so the second test
    // stops at 512.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
      wchar_t name[MAX_PATH];
      if (GetModuleBaseNameW(GetCurrentProcess(), modules[i], name, MAX_PATH) > 0) {
        out << "module " << Utf8(name) << "\n";
      }
    }
  }
  return out.str();
}

}  // namespace

void StartModuleListWriter() {
  std::thread([] {
    std::string last;
    for (;;) {
      std::string modules = moduleLines();
      if (modules != last) {
        WriteStateFile(ProcessStateName(L"modules"), modules);
        last = std::move(modules);
      }
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace orvel::standin
