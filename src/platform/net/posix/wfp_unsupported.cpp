// The host has no filtering engine. Programs built for the host that enable
// the firewall point it at the simulated engine instead; this one only
// reports that the call is not supported.
#include "platform/net/wfp.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

// Holds no state and ignores its arguments, so the result does not depend on the order of calls or
// on the handle passed. The override on each method ties its signature to the port: a changed
// parameter in Wfp breaks the build here instead of leaving a method that is never called.
class UnsupportedWfp final : public Wfp {
 public:
  Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>&, uint32_t,
                                     const WfpSession&) override {
    // The open fails, so a caller gets no engine handle here and has no session, transaction or
    // object to clean up afterwards.
    return posix::NotSupported();
  }
  Status EngineClose(WfpEngineHandle) override { return posix::NotSupported(); }
  Status TransactionBegin(WfpEngineHandle, uint32_t) override { return posix::NotSupported(); }
  Status TransactionCommit(WfpEngineHandle) override { return posix::NotSupported(); }
  Status TransactionAbort(WfpEngineHandle) override { return posix::NotSupported(); }
  Status ProviderAdd(WfpEngineHandle, const WfpProvider&) override { return posix::NotSupported(); }
  Status SubLayerAdd(WfpEngineHandle, const WfpSublayer&) override { return posix::NotSupported(); }
  Result<uint64_t> FilterAdd(WfpEngineHandle, const WfpFilter&) override {
    return posix::NotSupported();
  }
  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string&) override {
    return posix::NotSupported();
  }
// Kind is pasted into the method names and Entry is the element type of the list. Provider with
// WfpProvider, for instance, yields ProviderCreateEnumHandle, ProviderEnum returning a vector of
// WfpProvider, and ProviderDestroyEnumHandle.
#define ORVEL_UNSUPPORTED_ENUMERATION(Kind, Entry)                                           \
  Result<WfpEnumHandle> Kind##CreateEnumHandle(WfpEngineHandle) override {                   \
    return posix::NotSupported();                                                            \
  }                                                                                          \
  Result<std::vector<Entry>> Kind##Enum(WfpEngineHandle, WfpEnumHandle, uint32_t) override { \
    return posix::NotSupported();                                                            \
  }                                                                                          \
  Status Kind##DestroyEnumHandle(WfpEngineHandle, WfpEnumHandle) override {                  \
    return posix::NotSupported();                                                            \
  }
  // Sessions are listed as WfpSessionEntry, a different type from the WfpSession that EngineOpen
  // takes.
  ORVEL_UNSUPPORTED_ENUMERATION(Provider, WfpProvider)
  ORVEL_UNSUPPORTED_ENUMERATION(SubLayer, WfpSublayer)
  ORVEL_UNSUPPORTED_ENUMERATION(Filter, WfpFilter)
  ORVEL_UNSUPPORTED_ENUMERATION(Session, WfpSessionEntry)
#undef ORVEL_UNSUPPORTED_ENUMERATION
  Result<WfpGuid> CreateGuid() override { return posix::NotSupported(); }
  // The calls from here on take no engine handle, but they belong to the same port and fail in the
  // same way.
  Result<std::u16string> ExecutablePath() override { return posix::NotSupported(); }
  Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t) override {
    return posix::NotSupported();
  }
  Result<std::vector<uint8_t>> SetAclEntries(const std::vector<WfpExplicitAccess>&) override {
    return posix::NotSupported();
  }
  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t, bool,
                                                                  const std::vector<uint8_t>&,
                                                                  bool) override {
    return posix::NotSupported();
  }
};

}  // namespace

Wfp& SystemWfp() {
  // Built on the first call, which C++ makes thread-safe for a local static, and shared by all
  // callers.
  static UnsupportedWfp wfp;
  return wfp;
}

}  // namespace orvel::platform
