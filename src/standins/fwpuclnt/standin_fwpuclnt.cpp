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
#include <string>

#include "standins/fwpuclnt/fwpm_decode.h"
#include "standins/fwpuclnt/fwpm_encode.h"
#include "standins/system/library_client.h"
#include "standins/system/standin_files.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using platform::WfpCall;
using standin::Library;
using standin::MessageWriter;

// Lives until the process ends and is never destroyed: a destructor would
// run under the loader lock at detach.
standin::LibraryClient& client() {
  // Made on the first call that needs it, not when the library loads. The language guarantees that
  // threads arriving together still make only one.
  static auto* c = new standin::LibraryClient(Library::kFilteringEngine);
  return *c;
}

// An error that carries no Windows code becomes ERROR_GEN_FAILURE, so the caller still sees a
// failure.
DWORD codeOf(const orvel::Status& status) {
  if (status.ok()) return ERROR_SUCCESS;
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}

// The handles given out here are numbers chosen by the engine, not handles of this process, so
// they have no use outside these calls. Going through uintptr_t keeps the value unchanged when it
// is widened to 64 bits.
uint64_t engineOf(HANDLE h) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)); }

// The calls that take only the engine handle.
DWORD engineCall(HANDLE engineHandle, WfpCall which) {
  ORVEL_STANDIN_INJECT(client(), which);
  MessageWriter args;
  args(engineOf(engineHandle));
  return client().Call(which, args).code;
}

// The enumerations. A handle is made on the engine's side; each read hands
// out its entries in one block for FwpmFreeMemory0 (fwpm_encode.h). An
// enumeration template is not simulated: the program passes none, and
// gets every object of the kind.
DWORD createEnum(WfpCall which, HANDLE engineHandle, const void* enumTemplate, HANDLE* enumHandle) {
  ORVEL_STANDIN_INJECT(client(), which);
  // A refusal decided on this side goes out through Finish, while a code that came in a reply is
  // returned as it stands. The other calls here follow the same pattern.
  if (enumHandle == nullptr) return client().Finish(which, ERROR_INVALID_PARAMETER);
  if (enumTemplate != nullptr) return client().Finish(which, ERROR_NOT_SUPPORTED);
  MessageWriter args;
  args(engineOf(engineHandle));
  const auto reply = client().Call(which, args);
  // On failure `*enumHandle` is left untouched, so the caller must go by the code.
  if (reply.code != ERROR_SUCCESS) return reply.code;
  uint64_t handle = 0;
  reply.Reader()(handle);
  *enumHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  return ERROR_SUCCESS;
}

// One read of an enumeration: the engine's reply is unpacked into a vector of Value, and `encode`
// lays that out as the Record array the caller expects. Neither out parameter is written unless
// the whole read succeeds.
template <typename Value, typename Record>
DWORD enumEntries(WfpCall which, HANDLE engineHandle, HANDLE enumHandle, UINT32 requested,
                  Record*** entries, UINT32* returned,
                  Record** (*encode)(const std::vector<Value>&)) {
  ORVEL_STANDIN_INJECT(client(), which);
  // Both are required, since the array carries no end mark and the count is the only way to know
  // its length. Testing before the call means a refused read never reaches the engine.
  if (entries == nullptr || returned == nullptr) {
    return client().Finish(which, ERROR_INVALID_PARAMETER);
  }
  MessageWriter args;
  // The enumeration's number is wrapped in WfpEnumHandle, which gives it a type of its own beside
  // the plain number of the engine handle.
  args(engineOf(engineHandle), platform::WfpEnumHandle{engineOf(enumHandle)},
       static_cast<uint32_t>(requested));
  const auto reply = client().Call(which, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  std::vector<Value> values;
  reply.Reader()(values);
  Record** block = encode(values);
  // Null can only mean that the heap had no room: an empty result still gets a block, so a caller
  // that receives zero entries has something to free as well.
  if (block == nullptr) return client().Finish(which, ERROR_NOT_ENOUGH_MEMORY);
  // The block must be registered before the caller can see it, because FwpmFreeMemory0 releases
  // only what TakeBack recognises. The count given with it is the number of entries in the reply,
  // which need not equal the number requested.
  client().HandOut(block);
  *entries = block;
  *returned = static_cast<UINT32>(values.size());
  return ERROR_SUCCESS;
}

// Only the engine's side holds anything for an enumeration. Arrays already read from it stay valid
// and still need their own FwpmFreeMemory0.
DWORD destroyEnum(WfpCall which, HANDLE engineHandle, HANDLE enumHandle) {
  ORVEL_STANDIN_INJECT(client(), which);
  MessageWriter args;
  args(engineOf(engineHandle), platform::WfpEnumHandle{engineOf(enumHandle)});
  return client().Call(which, args).code;
}

}  // namespace

extern "C" {

__declspec(dllexport) DWORD WINAPI
    FwpmEngineOpen0(const wchar_t* serverName, UINT32 authnService,
                    SEC_WINNT_AUTH_IDENTITY_W* authIdentity, const FWPM_SESSION0* session,
                    HANDLE* engineHandle) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kEngineOpen);
  // Credentials are refused outright, not ignored. A null `session` is allowed and sends a default
  // record.
  if (engineHandle == nullptr || authIdentity != nullptr) {
    return client().Finish(WfpCall::kEngineOpen, ERROR_INVALID_PARAMETER);
  }
  // The optional keeps a null server name apart from an empty one, so the engine receives the
  // difference.
  std::optional<std::u16string> server;
  if (serverName != nullptr) {
    server.emplace();
    for (const wchar_t* p = serverName; *p != 0; ++p) server->push_back(static_cast<char16_t>(*p));
  }
  platform::WfpSession record;
  if (session != nullptr) {
    auto decoded = standin::DecodeSession(*session);
    if (!decoded.ok()) return client().Finish(WfpCall::kEngineOpen, codeOf(decoded.error()));
    record = *decoded;
  }
  MessageWriter args;
  args(server, static_cast<uint32_t>(authnService), record);
  const auto reply = client().Call(WfpCall::kEngineOpen, args);
  // `*engineHandle` is written only after the engine has accepted the session.
  if (reply.code != ERROR_SUCCESS) return reply.code;
  uint64_t handle = 0;
  reply.Reader()(handle);
  *engineHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI FwpmEngineClose0(HANDLE engineHandle) {
  // Nothing on this side is tied to the handle, so closing is only a message. The caller's
  // variable keeps its old number.
  return engineCall(engineHandle, WfpCall::kEngineClose);
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionBegin0(HANDLE engineHandle, UINT32 flags) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kTransactionBegin);
  MessageWriter args;
  // The flags are passed on without being judged here. They are the one argument that keeps this
  // call from using engineCall.
  args(engineOf(engineHandle), static_cast<uint32_t>(flags));
  return client().Call(WfpCall::kTransactionBegin, args).code;
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionCommit0(HANDLE engineHandle) {
  return engineCall(engineHandle, WfpCall::kTransactionCommit);
}

__declspec(dllexport) DWORD WINAPI FwpmTransactionAbort0(HANDLE engineHandle) {
  return engineCall(engineHandle, WfpCall::kTransactionAbort);
}

__declspec(dllexport) DWORD WINAPI
    FwpmProviderAdd0(HANDLE engineHandle, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kProviderAdd);
  // A security descriptor is refused, so a caller cannot believe that one was applied. The
  // sublayer and filter calls do the same.
  if (provider == nullptr || sd != nullptr) {
    return client().Finish(WfpCall::kProviderAdd, ERROR_INVALID_PARAMETER);
  }
  auto decoded = standin::DecodeProvider(*provider);
  // An unreadable record stops here and is never sent. A provider without a display name, for
  // example, ends with kFwpENullDisplayName.
  if (!decoded.ok()) return client().Finish(WfpCall::kProviderAdd, codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  return client().Call(WfpCall::kProviderAdd, args).code;
}

__declspec(dllexport) DWORD WINAPI
    FwpmSubLayerAdd0(HANDLE engineHandle, const FWPM_SUBLAYER0* subLayer, PSECURITY_DESCRIPTOR sd) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kSubLayerAdd);
  if (subLayer == nullptr || sd != nullptr) {
    return client().Finish(WfpCall::kSubLayerAdd, ERROR_INVALID_PARAMETER);
  }
  // The decoder reads the flags as 32 bits from the record's bytes, so the engine receives the
  // upper half too, although the MinGW member has only 16 bits.
  auto decoded = standin::DecodeSublayer(*subLayer);
  if (!decoded.ok()) return client().Finish(WfpCall::kSubLayerAdd, codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  return client().Call(WfpCall::kSubLayerAdd, args).code;
}

__declspec(dllexport) DWORD WINAPI FwpmFilterAdd0(HANDLE engineHandle, const FWPM_FILTER0* filter,
                                                  PSECURITY_DESCRIPTOR sd, UINT64* id) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kFilterAdd);
  if (filter == nullptr || sd != nullptr) {
    return client().Finish(WfpCall::kFilterAdd, ERROR_INVALID_PARAMETER);
  }
  // Conditions, keys and blobs are all copied into the decoded filter, and the reply is awaited
  // before returning. The caller may therefore release everything the record points to as soon as
  // this call is over.
  auto decoded = standin::DecodeFilter(*filter);
  if (!decoded.ok()) return client().Finish(WfpCall::kFilterAdd, codeOf(decoded.error()));
  MessageWriter args;
  args(engineOf(engineHandle), *decoded);
  const auto reply = client().Call(WfpCall::kFilterAdd, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  uint64_t added = 0;
  reply.Reader()(added);
  // The id is optional. By this point the filter has been added, whether or not the caller wants
  // its number.
  if (id != nullptr) *id = added;
  return ERROR_SUCCESS;
}

__declspec(dllexport) DWORD WINAPI
    FwpmGetAppIdFromFileName0(const wchar_t* fileName, FWP_BYTE_BLOB** appId) {
  ORVEL_STANDIN_INJECT(client(), WfpCall::kGetAppIdFromFileName);
  if (fileName == nullptr || appId == nullptr) {
    return client().Finish(WfpCall::kGetAppIdFromFileName, ERROR_INVALID_PARAMETER);
  }
  std::u16string name;
  for (const wchar_t* p = fileName; *p != 0; ++p) name.push_back(static_cast<char16_t>(*p));
  MessageWriter args;
  args(name);
  // The engine forms the identifier from the name. This side only carries its bytes and does not
  // look at the file.
  const auto reply = client().Call(WfpCall::kGetAppIdFromFileName, args);
  if (reply.code != ERROR_SUCCESS) return reply.code;
  std::vector<uint8_t> id;
  reply.Reader()(id);
  // One block: the blob record, then its bytes.
  void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(FWP_BYTE_BLOB) + id.size());
  // The memory is not zero-filled, unlike that of InOneBlock, so both members and all the bytes
  // must be written below before the block is handed out.
  if (block == nullptr)
    return client().Finish(WfpCall::kGetAppIdFromFileName, ERROR_NOT_ENOUGH_MEMORY);
  auto* blob = static_cast<FWP_BYTE_BLOB*>(block);
  blob->size = static_cast<UINT32>(id.size());
  // `blob + 1` is the first byte after the record. On a 64-bit build the record takes 16 bytes, so
  // an identifier of 40 bytes makes a block of 56 with its data at offset 16. Bytes need no
  // alignment, so no padding is added. One free of the record releases both.
  blob->data = reinterpret_cast<UINT8*>(blob + 1);
  std::copy(id.begin(), id.end(), blob->data);
  // As with the enumerations, the block is registered before the caller gets it; otherwise
  // FwpmFreeMemory0 would refuse it.
  client().HandOut(block);
  *appId = blob;
  return ERROR_SUCCESS;
}

// `Kind` is pasted into both the exported names and the WfpCall constants, so its spelling must
// fit both: SubLayer gives FwpmSubLayerEnum0 and kSubLayerEnum. `Value` and `Record` must be the
// types `Encode` takes and returns, or the function pointer will not convert. The macro has to be
// used inside the extern "C" block, so that the names are exported without C++ mangling.
#define STANDIN_ENUMERATION(Kind, Record, Template, Value, Encode)                                 \
  __declspec(dllexport) DWORD WINAPI Fwpm##Kind##CreateEnumHandle0(                                \
      HANDLE engineHandle, const Template* enumTemplate, HANDLE* enumHandle) {                     \
    return createEnum(WfpCall::k##Kind##CreateEnumHandle, engineHandle, enumTemplate, enumHandle); \
  }                                                                                                \
  __declspec(dllexport) DWORD WINAPI Fwpm##Kind##Enum0(                                            \
      HANDLE engineHandle, HANDLE enumHandle, UINT32 numEntriesRequested, Record*** entries,       \
      UINT32* numEntriesReturned) {                                                                \
    return enumEntries<Value, Record>(WfpCall::k##Kind##Enum, engineHandle, enumHandle,            \
                                      numEntriesRequested, entries, numEntriesReturned,            \
                                      &standin::Encode);                                           \
  }                                                                                                \
  __declspec(dllexport)                                                                            \
      DWORD WINAPI Fwpm##Kind##DestroyEnumHandle0(HANDLE engineHandle, HANDLE enumHandle) {        \
    return destroyEnum(WfpCall::k##Kind##DestroyEnumHandle, engineHandle, enumHandle);             \
  }

// Each use defines three exports: create, read and destroy. Sessions are read as WfpSessionEntry,
// not as the WfpSession that opens one, because a listing also gives the process and user.
STANDIN_ENUMERATION(Provider, FWPM_PROVIDER0, FWPM_PROVIDER_ENUM_TEMPLATE0, platform::WfpProvider,
                    EncodeProviders)
STANDIN_ENUMERATION(SubLayer, FWPM_SUBLAYER0, FWPM_SUBLAYER_ENUM_TEMPLATE0, platform::WfpSublayer,
                    EncodeSublayers)
STANDIN_ENUMERATION(Filter, FWPM_FILTER0, FWPM_FILTER_ENUM_TEMPLATE0, platform::WfpFilter,
                    EncodeFilters)
STANDIN_ENUMERATION(Session, FWPM_SESSION0, FWPM_SESSION_ENUM_TEMPLATE0, platform::WfpSessionEntry,
                    EncodeSessions)
#undef STANDIN_ENUMERATION

__declspec(dllexport) void WINAPI FwpmFreeMemory0(void** p) {
  // Freeing nothing is no error: it is reported as a success and not as a wrong free.
  if (p == nullptr || *p == nullptr) {
    client().Finish("FwpmFreeMemory0", ERROR_SUCCESS);
    return;
  }
  // Not ours, or freed already: freeing it would corrupt the heap.
  const bool ours = client().TakeBack(*p);
  if (ours) {
    // This is the heap that every handed-out block comes from, and one call releases an array with
    // all its records. Clearing the caller's pointer makes a second call through the same variable
    // harmless, while another copy of the old address fails in TakeBack.
    HeapFree(GetProcessHeap(), 0, *p);
    *p = nullptr;
  }
  // The function returns nothing, so the caller never learns of a wrong free; the code goes only
  // to Finish.
  client().Finish("FwpmFreeMemory0", ours ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
}

// A crash inside this library fails the run that watches it.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  // This runs under the loader lock, once for the process and not for each thread. client() is
  // left alone here, so loading the library does not create it.
  if (reason == DLL_PROCESS_ATTACH) standin::WatchForCrashes(module, L"fwpuclnt");
  return TRUE;
}

}  // extern "C"
