// Stand-in for the filtering engine's client library fwpuclnt.dll, for the
// tests that run the real program under Wine (whose own library answers
// every call with ERROR_NOT_SUPPORTED). It exports the calls the program
// binds and reads each record the way the engine does (fwpm_decode.h); the
// engine itself is the simulated system process's (system_process.cpp),
// which every call goes to over its pipe, so that a session dies with the
// process that opened it. Memory it hands out goes back only through
// FwpmFreeMemory0; anything else given to that call is counted as a wrong
// free and shown in the system's state.
#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "standins/fwpuclnt/fwpm_decode.h"
#include "standins/system/standin_files.h"
#include "standins/system/system_client.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using standin::Library;
using standin::MessageWriter;
using standin::SystemCall;

// Lives until the process ends and is never destroyed: a destructor would
// run under the loader lock at detach.
struct State {
  std::mutex mutex;
  std::set<void*> allocations;
  uint32_t wrong_frees = 0;
};

State& state() {
  static State* s = new State;
  return *s;
}

standin::LibraryCounters counters(State& s) {
  std::lock_guard lock(s.mutex);
  return {static_cast<uint32_t>(s.allocations.size()), s.wrong_frees};
}

standin::SystemReply call(State& s, SystemCall which, const MessageWriter& arguments) {
  return standin::CallSystemProcess(Library::kFilteringEngine, which, arguments, counters(s));
}

// A call this library answers itself, recorded with the system's.
DWORD finish(State& s, const char* name, DWORD code) {
  standin::NoteCall(Library::kFilteringEngine, name, code, counters(s));
  return code;
}

DWORD codeOf(const orvel::Status& status) {
  if (status.ok()) return ERROR_SUCCESS;
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}

uint64_t engineOf(HANDLE h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

#define STANDIN_INJECT(s, name)                             \
  if (auto injected = standin::TakeInjectedFailure(name)) { \
    return finish(s, name, *injected);                      \
  }

// The calls that take only the engine handle.
DWORD engineCall(HANDLE engineHandle, SystemCall which, const char* name) {
  State& s = state();
  STANDIN_INJECT(s, name);
  MessageWriter args;
  args(engineOf(engineHandle));
  return call(s, which, args).code;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI
    FwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService,
                    SEC_WINNT_AUTH_IDENTITY_W* authIdentity, const FWPM_SESSION0* session,
                    HANDLE* engineHandle) {
  State& s = state();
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
  MessageWriter args;
  args(server, static_cast<uint32_t>(authnService), record);
  const auto reply = call(s, SystemCall::kFwpmEngineOpen0, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  uint64_t handle = 0;
  reply.Reader()(handle);
  *engineHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI FwpmEngineClose0(HANDLE engineHandle) {
  return engineCall(engineHandle, SystemCall::kFwpmEngineClose0, "FwpmEngineClose0");
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags) {
  State& s = state();
  STANDIN_INJECT(s, "FwpmTransactionBegin0");
  MessageWriter args;
  args(engineOf(engineHandle), static_cast<uint32_t>(flags));
  return call(s, SystemCall::kFwpmTransactionBegin0, args).code;
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionCommit0(HANDLE engineHandle) {
  return engineCall(engineHandle, SystemCall::kFwpmTransactionCommit0, "FwpmTransactionCommit0");
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionAbort0(HANDLE engineHandle) {
  return engineCall(engineHandle, SystemCall::kFwpmTransactionAbort0, "FwpmTransactionAbort0");
}

__declspec(dllexport) DWORD WINAPI
    FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) {
  State& s = state();
  STANDIN_INJECT(s, "FwpmProviderAdd0");
  if (provider == nullptr || sd != nullptr) {
    return finish(s, "FwpmProviderAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeProvider(*provider);
  if (!decoded.ok()) return finish(s, "FwpmProviderAdd0", codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  return call(s, SystemCall::kFwpmProviderAdd0, args).code;
}

__declspec(dllexport) DWORD WINAPI
    FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR sd) {
  State& s = state();
  STANDIN_INJECT(s, "FwpmSubLayerAdd0");
  if (subLayer == nullptr || sd != nullptr) {
    return finish(s, "FwpmSubLayerAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeSublayer(*subLayer);
  if (!decoded.ok()) return finish(s, "FwpmSubLayerAdd0", codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  return call(s, SystemCall::kFwpmSubLayerAdd0, args).code;
}

__declspec(dllexport) DWORD WINAPI FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter,
                                                  PSECURITY_DESCRIPTOR sd, UINT64* id) {
  State& s = state();
  STANDIN_INJECT(s, "FwpmFilterAdd0");
  if (filter == nullptr || sd != nullptr) {
    return finish(s, "FwpmFilterAdd0", ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeFilter(*filter);
  if (!decoded.ok()) return finish(s, "FwpmFilterAdd0", codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  const auto reply = call(s, SystemCall::kFwpmFilterAdd0, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  uint64_t added = 0;
  reply.Reader()(added);
  if (id != nullptr) *id = added;
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    FwpmGetAppIdFromFileName0(const wchar_t* fileName, FWP_BYTE_BLOB** appId) {
  State& s = state();
  STANDIN_INJECT(s, "FwpmGetAppIdFromFileName0");
  if (fileName == nullptr || appId == nullptr) {
    return finish(s, "FwpmGetAppIdFromFileName0", ERROR_INVALID_PARAMETER);
  }
  std::u16string name;
  for (const wchar_t* p = fileName; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  MessageWriter args;
  args(name);
  const auto reply = call(s, SystemCall::kFwpmGetAppIdFromFileName0, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  std::vector<uint8_t> id;
  reply.Reader()(id);
  // One block: the blob record, then its bytes.
  void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(FWP_BYTE_BLOB) + id.size());
  if (block == nullptr) return finish(s, "FwpmGetAppIdFromFileName0", ERROR_NOT_ENOUGH_MEMORY);
  auto* blob = static_cast<FWP_BYTE_BLOB*>(block);
  blob->size = static_cast<UINT32>(id.size());
  blob->data = reinterpret_cast<UINT8*>(blob + 1);
  std::copy(id.begin(), id.end(), blob->data);
  {
    std::lock_guard lock(s.mutex);
    s.allocations.insert(block);
  }
  standin::UpdateCounters(Library::kFilteringEngine, counters(s));
  *appId = blob;
  return ERROR_SUCCESS;
}

__declspec(dllexport) void WINAPI FwpmFreeMemory0(void** p) {
  State& s = state();
  if (p == nullptr || *p == nullptr) {
    finish(s, "FwpmFreeMemory0", ERROR_SUCCESS);
    return;
  }
  bool ours = false;
  {
    std::lock_guard lock(s.mutex);
    ours = s.allocations.erase(*p) != 0;
    // Not ours, or freed already: freeing it would corrupt the heap.
    if (!ours) ++s.wrong_frees;
  }
  if (ours) {
    HeapFree(GetProcessHeap(), 0, *p);
    *p = nullptr;
  }
  finish(s, "FwpmFreeMemory0", ours ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
}

// A crash inside this library fails the run that watches it.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) standin::WatchForCrashes(module, L"fwpuclnt");
  return TRUE;
}

}  // extern "C"
