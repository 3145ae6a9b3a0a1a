// The host has no filtering engine. Programs built for the host that enable
// the firewall point it at the simulated engine instead; this one only
// reports that the call is not supported.
#include "platform/wfp.h"

namespace orvel::platform {
namespace {

// Same number as Windows' ERROR_NOT_SUPPORTED, which lets callers tell a missing engine from a
// failed operation.
constexpr uint32_t kErrorNotSupported = 50;

Error notSupported() { return Error::FromWindows(kErrorNotSupported); }

// EngineOpen fails, so no engine handle ever comes from this class. The methods that take a handle
// still answer with the same error rather than assume they are unreachable.
class UnsupportedWfp final : public Wfp {
 public:
  Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>&, uint32_t,
                                     const WfpSession&) override {
    return notSupported();
  }
  Status EngineClose(WfpEngineHandle) override { return notSupported(); }
  Status TransactionBegin(WfpEngineHandle, uint32_t) override { return notSupported(); }
  Status TransactionCommit(WfpEngineHandle) override { return notSupported(); }
  // Abort fails too, so cleanup code that rolls back after an error gets a second error here.
  Status TransactionAbort(WfpEngineHandle) override { return notSupported(); }
  Status ProviderAdd(WfpEngineHandle, const WfpProvider&) override { return notSupported(); }
  Status SubLayerAdd(WfpEngineHandle, const WfpSublayer&) override { return notSupported(); }
  Result<uint64_t> FilterAdd(WfpEngineHandle, const WfpFilter&) override { return notSupported(); }
  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string&) override {
    return notSupported();
  }
  // The calls that need no engine handle fail as well, from here to the security descriptor
  // builder. Code that prepares its GUIDs, application ids or access lists before opening the
  // engine therefore stops at that earlier step.
  Result<WfpGuid> CreateGuid() override { return notSupported(); }
  Result<std::u16string> ExecutablePath() override { return notSupported(); }
  Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t) override {
    return notSupported();
  }
  Result<std::vector<uint8_t>> SetAclEntries(const std::vector<WfpExplicitAccess>&) override {
    return notSupported();
  }
  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t, bool,
                                                                  const std::vector<uint8_t>&,
                                                                  bool) override {
    return notSupported();
  }
};

}  // namespace

// Built on first use and shared by every caller; the caller gets a reference and must not delete
// it.
Wfp& SystemWfp() {
  static UnsupportedWfp wfp;
  return wfp;
}

}  // namespace orvel::platform
