// The calls of the filtering-engine port, one line each: the port's method,
// the Windows name the call is recorded and bound by, and whether it
// changes the engine's objects. The engine's own calls (fwpuclnt.dll) come
// first: they are the ones the stand-in library sends to the simulated
// system process. Every side of a call is derived from this list: its name
// in the recording of simulated calls and in the Win32 adapter's binding,
// the stand-in's messages and their names. A call added to the engine's
// list makes the compiler ask for its handler in the system process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvel::platform {

// What a call changes in the engine.
enum class WfpWrites : uint8_t {
  kNothing,  // a read (an enumeration too), a session or a transaction begun
  kObjects,  // adds objects, or keeps or drops those of a transaction or session
};

// X(method, windows_name, writes): the calls of fwpuclnt.dll, in the order
// of the port.
#define ORVEL_WFP_ENGINE_CALLS(X)                                          \
  X(EngineOpen, "FwpmEngineOpen0", kNothing)                               \
  X(EngineClose, "FwpmEngineClose0", kObjects)                             \
  X(TransactionBegin, "FwpmTransactionBegin0", kNothing)                   \
  X(TransactionCommit, "FwpmTransactionCommit0", kObjects)                 \
  X(TransactionAbort, "FwpmTransactionAbort0", kObjects)                   \
  X(ProviderAdd, "FwpmProviderAdd0", kObjects)                             \
  X(SubLayerAdd, "FwpmSubLayerAdd0", kObjects)                             \
  X(FilterAdd, "FwpmFilterAdd0", kObjects)                                 \
  X(GetAppIdFromFileName, "FwpmGetAppIdFromFileName0", kNothing)           \
  X(ProviderCreateEnumHandle, "FwpmProviderCreateEnumHandle0", kNothing)   \
  X(ProviderEnum, "FwpmProviderEnum0", kNothing)                           \
  X(ProviderDestroyEnumHandle, "FwpmProviderDestroyEnumHandle0", kNothing) \
  X(SubLayerCreateEnumHandle, "FwpmSubLayerCreateEnumHandle0", kNothing)   \
  X(SubLayerEnum, "FwpmSubLayerEnum0", kNothing)                           \
  X(SubLayerDestroyEnumHandle, "FwpmSubLayerDestroyEnumHandle0", kNothing) \
  X(FilterCreateEnumHandle, "FwpmFilterCreateEnumHandle0", kNothing)       \
  X(FilterEnum, "FwpmFilterEnum0", kNothing)                               \
  X(FilterDestroyEnumHandle, "FwpmFilterDestroyEnumHandle0", kNothing)     \
  X(SessionCreateEnumHandle, "FwpmSessionCreateEnumHandle0", kNothing)     \
  X(SessionEnum, "FwpmSessionEnum0", kNothing)                             \
  X(SessionDestroyEnumHandle, "FwpmSessionDestroyEnumHandle0", kNothing)

// The calls to other system libraries the rules are built with.
#define ORVEL_WFP_HELPER_CALLS(X)                                            \
  X(CreateGuid, "UuidCreate", kNothing)                                      \
  X(ExecutablePath, "GetModuleFileNameW", kNothing)                          \
  X(CurrentProcessTokenGroups, "GetTokenInformation(TokenGroups)", kNothing) \
  X(SetAclEntries, "SetEntriesInAclW", kNothing)                             \
  X(MakeSelfRelativeSecurityDescriptor, "MakeSelfRelativeSD", kNothing)

#define ORVEL_WFP_CALLS(X) ORVEL_WFP_ENGINE_CALLS(X) ORVEL_WFP_HELPER_CALLS(X)

enum class WfpCall : uint8_t {
#define ORVEL_WFP_CALL_ID(method, name, writes) k##method,
  ORVEL_WFP_CALLS(ORVEL_WFP_CALL_ID)
#undef ORVEL_WFP_CALL_ID
};

struct WfpCallInfo {
  WfpCall call;
  const char* name;
  WfpWrites writes;
};

inline constexpr WfpCallInfo kWfpCalls[] = {
#define ORVEL_WFP_CALL_INFO(method, name, writes) {WfpCall::k##method, name, WfpWrites::writes},
    ORVEL_WFP_CALLS(ORVEL_WFP_CALL_INFO)
#undef ORVEL_WFP_CALL_INFO
};

// How many of them are the engine's own: they come first.
inline constexpr size_t kWfpEngineCallCount = 0
#define ORVEL_WFP_COUNT(method, name, writes) +1
    ORVEL_WFP_ENGINE_CALLS(ORVEL_WFP_COUNT)
#undef ORVEL_WFP_COUNT
    ;

constexpr bool IsEngineCall(WfpCall call) {
  return static_cast<size_t>(call) < kWfpEngineCallCount;
}

constexpr const WfpCallInfo& InfoOf(WfpCall call) { return kWfpCalls[static_cast<size_t>(call)]; }
// The name the call is recorded by; for the engine's calls, its export.
constexpr const char* NameOf(WfpCall call) { return InfoOf(call).name; }

}  // namespace orvel::platform
