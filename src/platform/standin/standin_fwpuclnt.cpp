// Stand-in for the filtering engine's client library fwpuclnt.dll, for the
// tests that run the real program under Wine (whose own library answers
// every call with ERROR_NOT_SUPPORTED). It exports the calls the program
// binds, reads each record the way the engine does (fwpm_decode.h) and keeps
// the objects in the simulated engine, compiled in. Memory it hands out goes
// back only through FwpmFreeMemory0; anything else given to that call is
// counted as a wrong free and shown in the state file.
//
// State file (see standin_files.h), "fwpuclnt-<pid>.txt", one object a line:
//   pid <pid>
//   call <name> <result>             every call, in order
//   session <handle> flags=<f> pid=<pid> name=<text>
//   provider <key> session=<handle> pid=<pid> name=<text>
//   sublayer <key> session=<handle> pid=<pid> weight=<w> name=<text>
//   filter <id> session=<handle> pid=<pid> key=<key> layer=<key>
//          action=<type> weight=<w> conditions=<n> name=<text>  (one line)
//   condition <filter id> <field key> match=<m> <value>
// A filter is known by the run-time identifier the engine assigned it, and
// belongs to the session the engine recorded for it; its key is the one the
// client gave or, without one, the engine's.
//   allocations <number handed out and not yet freed>
//   wrong-frees <number>
//   report <line>       the filtering part of the system report
//                       (simulation/system_report.h)
// A session's objects are listed with the session that added them, so a
// reader can drop the objects of a dynamic session whose process is gone.
#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "base/utf.h"
#include "platform/sim/wfp_engine.h"
#include "platform/standin/fwpm_decode.h"
#include "platform/standin/standin_files.h"
#include "simulation/system_report.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;

// Everything here lives until the process ends and is never destroyed: a
// destructor would run under the loader lock at detach.
struct State {
  std::mutex mutex;
  platform::sim::SimWfp engine;
  std::vector<std::string> calls;
  std::map<std::string, uint64_t> owners;  // object key -> session
  std::set<void*> allocations;
  int wrong_frees = 0;
};

State& state() {
  static State* s = new State;
  return *s;
}

std::string utf8(const std::u16string& text) { return orvel::Utf16ToUtf8(text); }

std::string valueText(const platform::WfpValue& v) {
  using platform::WfpDataType;
  std::ostringstream out;
  out << "type=" << static_cast<uint32_t>(v.type);
  switch (v.type) {
    case WfpDataType::kUint8:
    case WfpDataType::kUint16:
    case WfpDataType::kUint32:
    case WfpDataType::kUint64:
      out << " " << v.number;
      break;
    case WfpDataType::kByteArray16:
      out << " " << standin::Hex(v.bytes16.data(), 16);
      break;
    case WfpDataType::kV4AddrMask:
      out << " addr=" << std::hex << v.number << " mask=" << v.second << std::dec;
      break;
    case WfpDataType::kV6AddrMask:
      out << " addr=" << standin::Hex(v.bytes16.data(), 16) << "/" << v.second;
      break;
    case WfpDataType::kRange:
      out << " range-type=" << static_cast<uint32_t>(v.rangeType);
      if (v.rangeType == WfpDataType::kByteArray16) {
        out << " " << standin::Hex(v.bytes16.data(), 16) << ".."
            << standin::Hex(v.bytes16High.data(), 16);
      } else {
        out << " " << v.number << ".." << v.second;
      }
      break;
    default:
      out << " bytes=" << v.blob.size() << " " << standin::Hex(v.blob.data(), v.blob.size());
      break;
  }
  return out.str();
}

// The directory of the program this library is loaded into.
const std::u16string& installationDirectory() {
  static const std::u16string* directory = [] {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string text(path, path + (length < MAX_PATH ? length : 0));
    const size_t slash = text.find_last_of(u'\\');
    return new std::u16string(slash == std::u16string::npos ? text : text.substr(0, slash));
  }();
  return *directory;
}

// The alias of an interface of the stand-in IP Helper in this process.
std::string interfaceAlias(uint64_t luid) {
  using AliasFn = BOOL(WINAPI*)(UINT64 luid, char* alias, DWORD size);
  HMODULE module = GetModuleHandleW(L"iphlpapi.dll");
  auto alias = module == nullptr ? nullptr
                                 : reinterpret_cast<AliasFn>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(module, "OrvelStandinInterfaceAlias")));
  char text[256];
  if (alias == nullptr || !alias(luid, text, sizeof text)) return "(none)";
  return text;
}

// Writes the state file; `s.mutex` held.
void publish(State& s) {
  std::ostringstream out;
  const DWORD pid = GetCurrentProcessId();
  out << "pid " << pid << "\n";
  for (const std::string& call : s.calls) out << "call " << call << "\n";
  for (uint64_t handle = 1; handle < 1000; ++handle) {
    auto session = s.engine.SessionOf(platform::WfpEngineHandle{handle});
    if (!session) continue;
    out << "session " << handle << " flags=" << session->flags << " pid=" << pid
        << " name=" << utf8(session->displayData.name) << "\n";
  }
  auto owner = [&](const std::string& key) {
    auto it = s.owners.find(key);
    return it == s.owners.end() ? uint64_t{0} : it->second;
  };
  for (const auto& p : s.engine.Providers()) {
    const std::string key = platform::WfpGuidString(p.providerKey);
    out << "provider " << key << " session=" << owner(key) << " pid=" << pid
        << " name=" << utf8(p.displayData.name) << "\n";
  }
  for (const auto& l : s.engine.Sublayers()) {
    const std::string key = platform::WfpGuidString(l.subLayerKey);
    out << "sublayer " << key << " session=" << owner(key) << " pid=" << pid
        << " weight=" << l.weight << " name=" << utf8(l.displayData.name) << "\n";
  }
  for (const auto& entry : s.engine.FilterEntries()) {
    const platform::WfpFilter& f = entry.filter;
    out << "filter " << entry.id << " session=" << entry.session << " pid=" << pid
        << " key=" << platform::WfpGuidString(entry.key)
        << " layer=" << platform::WfpGuidString(f.layerKey) << " action=" << f.action.type
        << " weight=" << valueText(f.weight) << " conditions=" << f.filterConditions.size()
        << " name=" << utf8(f.displayData.name) << "\n";
    for (const auto& c : f.filterConditions) {
      out << "condition " << entry.id << " " << platform::WfpGuidString(c.fieldKey)
          << " match=" << static_cast<uint32_t>(c.matchType) << " " << valueText(c.conditionValue)
          << "\n";
    }
  }
  out << "allocations " << s.allocations.size() << "\n";
  out << "wrong-frees " << s.wrong_frees << "\n";
  std::istringstream report(
      orvel::simulation::FirewallReport(s.engine, installationDirectory(), interfaceAlias));
  for (std::string line; std::getline(report, line);) out << "report " << line << "\n";
  standin::WriteStateFile(standin::ProcessStateName(L"fwpuclnt"), out.str());
}

DWORD codeOf(const orvel::Status& status) {
  if (status.ok()) return ERROR_SUCCESS;
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}

// Records the call and its result, and writes the state.
DWORD finish(State& s, const char* call, DWORD code) {
  std::ostringstream line;
  line << call << " " << code;
  s.calls.push_back(line.str());
  publish(s);
  return code;
}

platform::WfpEngineHandle engineOf(HANDLE h) {
  return platform::WfpEngineHandle{reinterpret_cast<uintptr_t>(h)};
}

#define STANDIN_INJECT(s, call)                             \
  if (auto injected = standin::TakeInjectedFailure(call)) { \
    return finish(s, call, *injected);                      \
  }

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI
    FwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService,
                    SEC_WINNT_AUTH_IDENTITY_W* authIdentity, const FWPM_SESSION0* session,
                    HANDLE* engineHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmEngineOpen0");
  if (engineHandle == nullptr || authIdentity != nullptr) {
    return finish(s, "FwpmEngineOpen0", ERROR_INVALID_PARAMETER);
  }
  std::optional<std::u16string> server;
  if (serverName != nullptr) {
    server.emplace();
    for (const wchar_t* p = serverName; *p != 0; ++p) server->push_back(static_cast<char16_t>(*p));
  }
  platform::WfpSession record;
  if (session != nullptr) {
    auto decoded = standin::DecodeSession(*session);
    if (!decoded.ok()) return finish(s, "FwpmEngineOpen0", codeOf(decoded.error()));
    record = *decoded;
  }
  auto opened = s.engine.EngineOpen(server, authnService, record);
  if (!opened.ok()) return finish(s, "FwpmEngineOpen0", codeOf(opened.error()));
  *engineHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(opened->value));
  return finish(s, "FwpmEngineOpen0", ERROR_SUCCESS);
}

__declspec(dllexport) DWORD WINAPI FwpmEngineClose0(HANDLE engineHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmEngineClose0");
  return finish(s, "FwpmEngineClose0", codeOf(s.engine.EngineClose(engineOf(engineHandle))));
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmTransactionBegin0");
  return finish(s, "FwpmTransactionBegin0",
                codeOf(s.engine.TransactionBegin(engineOf(engineHandle), flags)));
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionCommit0(HANDLE engineHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmTransactionCommit0");
  return finish(s, "FwpmTransactionCommit0",
                codeOf(s.engine.TransactionCommit(engineOf(engineHandle))));
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionAbort0(HANDLE engineHandle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmTransactionAbort0");
  return finish(s, "FwpmTransactionAbort0",
                codeOf(s.engine.TransactionAbort(engineOf(engineHandle))));
}

__declspec(dllexport) DWORD WINAPI
    FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmProviderAdd0");
  if (provider == nullptr || sd != nullptr) {
    return finish(s, "FwpmProviderAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeProvider(*provider);
  if (!decoded.ok()) return finish(s, "FwpmProviderAdd0", codeOf(decoded.error()));
  const orvel::Status added = s.engine.ProviderAdd(engineOf(engineHandle), *decoded);
  if (added.ok()) {
    s.owners[platform::WfpGuidString(decoded->providerKey)] = engineOf(engineHandle).value;
  }
  return finish(s, "FwpmProviderAdd0", codeOf(added));
}

__declspec(dllexport) DWORD WINAPI
    FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR sd) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmSubLayerAdd0");
  if (subLayer == nullptr || sd != nullptr) {
    return finish(s, "FwpmSubLayerAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeSublayer(*subLayer);
  if (!decoded.ok()) return finish(s, "FwpmSubLayerAdd0", codeOf(decoded.error()));
  const orvel::Status added = s.engine.SubLayerAdd(engineOf(engineHandle), *decoded);
  if (added.ok()) {
    s.owners[platform::WfpGuidString(decoded->subLayerKey)] = engineOf(engineHandle).value;
  }
  return finish(s, "FwpmSubLayerAdd0", codeOf(added));
}

__declspec(dllexport) DWORD WINAPI FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter,
                                                  PSECURITY_DESCRIPTOR sd, UINT64* id) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmFilterAdd0");
  if (filter == nullptr || sd != nullptr) {
    return finish(s, "FwpmFilterAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeFilter(*filter);
  if (!decoded.ok()) return finish(s, "FwpmFilterAdd0", codeOf(decoded.error()));
  auto added = s.engine.FilterAdd(engineOf(engineHandle), *decoded);
  if (!added.ok()) return finish(s, "FwpmFilterAdd0", codeOf(added.error()));
  if (id != nullptr) *id = *added;
  return finish(s, "FwpmFilterAdd0", ERROR_SUCCESS);
}

__declspec(dllexport) DWORD WINAPI
    FwpmGetAppIdFromFileName0(const wchar_t* fileName, FWP_BYTE_BLOB** appId) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  STANDIN_INJECT(s, "FwpmGetAppIdFromFileName0");
  if (fileName == nullptr || appId == nullptr) {
    return finish(s, "FwpmGetAppIdFromFileName0", ERROR_INVALID_PARAMETER);
  }
  std::u16string name;
  for (const wchar_t* p = fileName; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  auto id = s.engine.GetAppIdFromFileName(name);
  if (!id.ok()) return finish(s, "FwpmGetAppIdFromFileName0", codeOf(id.error()));
  // One block: the blob record, then its bytes.
  void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(FWP_BYTE_BLOB) + id->size());
  if (block == nullptr) return finish(s, "FwpmGetAppIdFromFileName0", ERROR_NOT_ENOUGH_MEMORY);
  auto* blob = static_cast<FWP_BYTE_BLOB*>(block);
  blob->size = static_cast<UINT32>(id->size());
  blob->data = reinterpret_cast<UINT8*>(blob + 1);
  std::copy(id->begin(), id->end(), blob->data);
  s.allocations.insert(block);
  *appId = blob;
  return finish(s, "FwpmGetAppIdFromFileName0", ERROR_SUCCESS);
}

__declspec(dllexport) void WINAPI FwpmFreeMemory0(void** p) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (p == nullptr || *p == nullptr) {
    finish(s, "FwpmFreeMemory0", ERROR_SUCCESS);
    return;
  }
  if (s.allocations.erase(*p) == 0) {
    // Not ours, or freed already: freeing it would corrupt the heap.
    ++s.wrong_frees;
    finish(s, "FwpmFreeMemory0", ERROR_INVALID_PARAMETER);
    return;
  }
  HeapFree(GetProcessHeap(), 0, *p);
  *p = nullptr;
  finish(s, "FwpmFreeMemory0", ERROR_SUCCESS);
}

// A crash inside this library fails the run that watches it.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) standin::WatchForCrashes(module, L"fwpuclnt");
  return TRUE;
}

}  // extern "C"
