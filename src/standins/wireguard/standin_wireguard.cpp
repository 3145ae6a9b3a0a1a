// Stand-in for the WireGuardNT library, for tests under Windows or Wine. It
// keeps adapters in memory and reports failures the way the library does:
// a null handle or FALSE, with the reason in the thread's last error.
//
// When the process has the stand-in iphlpapi.dll (the Wine service runs),
// an adapter's IPv4 and IPv6 interfaces appear there before
// WireGuardCreateAdapter returns, as Windows adds them for a new driver
// adapter, and go with the adapter when it is closed. With the system's own
// iphlpapi.dll nothing is announced.
//
// Its part of the system report (simulation/system_report.h), the driver's
// adapters and their configurations, is rewritten whenever an adapter, its
// state or its configuration changes: handed to the simulated system process
// through the stand-in IP Helper when the process has it (the adapters then
// go with this process, as a driver's adapters go with their handles), else
// kept in the stand-ins' folder (standins/system/standin_files.h) as the
// state file "wireguard-<pid>.txt", "report <line>" for each line.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#include <optional>
#include <sstream>

#include "base/utf.h"
#include "platform/libraries/sim/wireguard_driver_image.h"
#include "platform/libraries/win32/wireguard_exports.h"
#include "simulation/system_report.h"
#include "standins/system/standin_files.h"

namespace {

namespace abi = orvel::platform::win32::wireguard_abi;

struct StandinAdapter {
  std::wstring name;
  DWORD64 luid = 0;
  int state = 0;
  int logging = 0;
  std::optional<orvel::platform::sim::DecodedImage> configuration;
};

std::mutex mutex;
std::map<abi::AdapterHandle, StandinAdapter> adapters;
uintptr_t next_handle = 0x5000;
DWORD64 next_luid_index = 1;
abi::LoggerCallback logger = nullptr;

// Sends a message for `adapter` when its logging is on. Called without the
// lock held: the logger may take its own locks.
void logFor(abi::AdapterHandle adapter, const wchar_t* message) {
  abi::LoggerCallback callback = nullptr;
  {
    std::lock_guard lock(mutex);
    auto it = adapters.find(adapter);
    if (it == adapters.end() || it->second.logging == 0) return;
    callback = logger;
  }
  if (callback == nullptr) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const DWORD64 timestamp = static_cast<DWORD64>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  callback(0, timestamp, message);
}

using AddAdapterFn = void(WINAPI*)(DWORD64 luid, const wchar_t* alias, const GUID* guid);
using RemoveAdapterFn = void(WINAPI*)(DWORD64 luid);
using DriverReportFn = void(WINAPI*)(const char* report);

// The stand-in IP Helper's entry of `name`, or null with the system's own.
FARPROC ipHelperStandin(const char* name) {
  HMODULE module = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module == nullptr ? nullptr : GetProcAddress(module, name);
}

// Writes the driver's part of the report; `mutex` held.
void publish() {
  std::vector<orvel::simulation::ReportedAdapter> reported;
  for (const auto& [handle, adapter] : adapters) {
    std::u16string name(adapter.name.begin(), adapter.name.end());
    reported.push_back(
        {orvel::Utf16ToUtf8(name), static_cast<uint32_t>(adapter.state), adapter.configuration});
  }
  const std::string text = orvel::simulation::DriverReport(reported);
  if (auto hand = reinterpret_cast<DriverReportFn>(
          reinterpret_cast<void (*)()>(ipHelperStandin("OrvelStandinDriverReport")))) {
    hand(text.c_str());
    return;
  }
  std::istringstream report(text);
  std::string out;
  for (std::string line; std::getline(report, line);) out += "report " + line + "\n";
  orvel::standin::WriteStateFile(orvel::standin::ProcessStateName(L"wireguard"), out);
}

BOOL fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI WireGuardSetLogger(abi::LoggerCallback callback) {
  std::lock_guard lock(mutex);
  logger = callback;
}

__declspec(dllexport) abi::AdapterHandle WINAPI
    WireGuardCreateAdapter(const wchar_t* name, const wchar_t* tunnel_type, const GUID* requested) {
  if (name == nullptr || tunnel_type == nullptr || name[0] == L'\0' || wcslen(name) >= 128) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  abi::AdapterHandle handle = nullptr;
  DWORD64 luid = 0;
  {
    std::lock_guard lock(mutex);
    for (const auto& [existing, adapter] : adapters) {
      if (adapter.name == name) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return nullptr;
      }
    }
    handle = reinterpret_cast<abi::AdapterHandle>(next_handle);
    next_handle += 0x10;
    StandinAdapter adapter;
    adapter.name = name;
    // IF_TYPE_PROP_VIRTUAL (53) in the top 16 bits, the index below it.
    adapter.luid = DWORD64{53} << 48 | next_luid_index++ << 24;
    luid = adapter.luid;
    adapters[handle] = adapter;
    publish();
  }
  // Outside the lock: the IP Helper's notifications reach the program,
  // which may call back in here.
  if (auto add = reinterpret_cast<AddAdapterFn>(
          reinterpret_cast<void (*)()>(ipHelperStandin("OrvelStandinAddAdapter")))) {
    add(luid, name, requested);
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

__declspec(dllexport) void WINAPI WireGuardCloseAdapter(abi::AdapterHandle adapter) {
  DWORD64 luid = 0;
  {
    std::lock_guard lock(mutex);
    auto it = adapters.find(adapter);
    if (it == adapters.end()) return;
    luid = it->second.luid;
    adapters.erase(it);
    publish();
  }
  if (auto remove = reinterpret_cast<RemoveAdapterFn>(
          reinterpret_cast<void (*)()>(ipHelperStandin("OrvelStandinRemoveAdapter")))) {
    remove(luid);
  }
}

__declspec(dllexport) void WINAPI
    WireGuardGetAdapterLUID(abi::AdapterHandle adapter, DWORD64* luid) {
  std::lock_guard lock(mutex);
  auto it = adapters.find(adapter);
  *luid = it == adapters.end() ? 0 : it->second.luid;
}

__declspec(dllexport) DWORD WINAPI WireGuardGetRunningDriverVersion() { return 0x0001000B; }

__declspec(dllexport) BOOL WINAPI
    WireGuardSetAdapterLogging(abi::AdapterHandle adapter, int log_state) {
  {
    std::lock_guard lock(mutex);
    auto it = adapters.find(adapter);
    if (it == adapters.end()) return fail(ERROR_INVALID_HANDLE);
    if (log_state < 0 || log_state > 2) return fail(ERROR_INVALID_PARAMETER);
    it->second.logging = log_state;
  }
  logFor(adapter, L"Logging enabled");
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    WireGuardSetConfiguration(abi::AdapterHandle adapter, const void* image, DWORD bytes) {
  {
    std::lock_guard lock(mutex);
    if (adapters.find(adapter) == adapters.end()) return fail(ERROR_INVALID_HANDLE);
  }
  if (image == nullptr) return fail(ERROR_INVALID_PARAMETER);
  auto decoded = orvel::platform::sim::DecodeConfigurationImage(
      std::span<const uint8_t>(static_cast<const uint8_t*>(image), bytes));
  if (!decoded.ok()) return fail(decoded.error().WindowsCode().value_or(ERROR_INVALID_PARAMETER));
  {
    std::lock_guard lock(mutex);
    auto it = adapters.find(adapter);
    if (it == adapters.end()) return fail(ERROR_INVALID_HANDLE);
    it->second.configuration = *decoded;
    publish();
  }
  const std::wstring message =
      L"Configuration set with " + std::to_wstring(decoded->peers.size()) + L" peer(s)";
  logFor(adapter, message.c_str());
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WireGuardSetAdapterState(abi::AdapterHandle adapter, int state) {
  {
    std::lock_guard lock(mutex);
    auto it = adapters.find(adapter);
    if (it == adapters.end()) return fail(ERROR_INVALID_HANDLE);
    if (state != 0 && state != 1) return fail(ERROR_INVALID_PARAMETER);
    it->second.state = state;
    publish();
  }
  logFor(adapter, state == 1 ? L"Interface up" : L"Interface down");
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WireGuardGetAdapterState(abi::AdapterHandle adapter, int* state) {
  std::lock_guard lock(mutex);
  auto it = adapters.find(adapter);
  if (it == adapters.end()) return fail(ERROR_INVALID_HANDLE);
  *state = it->second.state;
  return TRUE;
}

// A crash inside this library fails the run that watches it.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) orvel::standin::WatchForCrashes(module, L"wireguard");
  return TRUE;
}

}  // extern "C"
