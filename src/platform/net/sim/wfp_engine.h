// A simulated filtering engine that behaves as the Windows Filtering Platform
// does for what the firewall uses: sessions (dynamic ones take their objects
// with them when they close), transactions that commit all or nothing,
// providers, sublayers and filters with the engine's consistency checks,
// every call recorded and failable through a CallFaults, and a policy evaluator that tells whether
// a connection attempt would be permitted or blocked by the committed filters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/wfp.h"
#include "platform/sim/call_faults.h"
#include "platform/windows_errors.h"

namespace orvel::platform::sim {

// Error codes of the engine (FWP_E_*), as the real one reports them.
inline constexpr uint32_t kFwpEProviderNotFound = 0x80320005;
inline constexpr uint32_t kFwpESublayerNotFound = 0x80320007;
inline constexpr uint32_t kFwpEAlreadyExists = 0x80320009;
inline constexpr uint32_t kFwpENoTxnInProgress = 0x8032000D;
inline constexpr uint32_t kFwpETxnInProgress = 0x8032000E;
inline constexpr uint32_t kFwpELayerNotFound = 0x80320004;
inline constexpr uint32_t kFwpEInvalidActionType = 0x80320024;
inline constexpr uint32_t kFwpEInvalidWeight = 0x80320025;
inline constexpr uint32_t kFwpEInvalidFlags = 0x8032001E;
inline constexpr uint32_t kFwpEMatchTypeMismatch = 0x80320026;
inline constexpr uint32_t kFwpETypeMismatch = 0x80320027;

// SE_DACL_PRESENT in a security descriptor's control word.
inline constexpr uint16_t kSeDaclPresent = 0x0004;

enum class WfpDirection { kOutbound, kInbound };

// One connection attempt as the ALE authorisation layers see it. Addresses
// are in network order; an IPv4 address fills the first four bytes.
struct WfpConnection {
  WfpDirection direction = WfpDirection::kOutbound;
  uint16_t family = 2;  // 2 IPv4, 23 IPv6
  uint64_t localInterfaceLuid = 0;
  std::vector<uint8_t> appId;
  // Whether the process token holds the engine's service SID (see
  // SetServiceSid).
  bool tokenHoldsServiceSid = false;
  uint8_t protocol = 0;
  std::array<uint8_t, 16> localAddress{};
  std::array<uint8_t, 16> remoteAddress{};
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  // ICMP and ICMPv6 (protocols 1 and 58) carry type and code in place of
  // the ports.
  uint16_t icmpType = 0;
  uint16_t icmpCode = 0;
  bool loopback = false;
};

struct WfpVerdict {
  uint32_t action = 0;  // kFwpActionPermit or kFwpActionBlock
  // The name of the deciding filter, UTF-8; empty when no filter matched
  // (the engine then permits).
  std::string filterName;
};

class SimWfp final : public Wfp {
 public:
  SimWfp();

  // --- The process the engine's identity calls describe. ---
  void SetExecutablePath(std::u16string path);
  void SetTokenGroups(std::vector<WfpTokenGroup> groups);
  // The process that opens sessions through EngineOpen from now on, as the
  // engine lists them.
  void SetProcessId(uint32_t processId);
  // EngineOpen for the process `processId` (a system process serving many).
  Result<WfpEngineHandle> EngineOpenAs(uint32_t processId,
                                       const std::optional<std::u16string>& serverName,
                                       uint32_t authnService, const WfpSession& session);
  // The SID that WfpConnection::tokenHoldsServiceSid refers to, and the
  // token group of the service.
  void SetServiceSid(std::vector<uint8_t> sid);
  const std::vector<uint8_t>& ServiceSid() const { return service_sid_; }

  // A SID from its identifier authority and sub-authorities.
  static std::vector<uint8_t> MakeSid(uint64_t authority, const std::vector<uint32_t>& subs);
  // The application identifier the engine derives from a file name.
  static std::vector<uint8_t> AppIdOf(const std::u16string& fileName);

  // --- Failures and counts. ---
  // With faults, each call of the port is recorded there under its Windows
  // name and can be failed, without any effect on the engine; a failed
  // UuidCreate reports its code as an HRESULT. Set before the first call.
  CallFaults* faults = nullptr;

  // What Windows does to a process's engine handles when it ends: closes
  // each one still open, which removes a dynamic session's objects.
  void EndProcess();

  // --- What the engine holds. ---
  // Committed objects of all sessions, in the order they were added, as the
  // client passed them.
  std::vector<WfpProvider> Providers() const;
  std::vector<WfpSublayer> Sublayers() const;
  std::vector<WfpFilter> Filters() const;
  // A committed filter with what the engine gave it: its run-time
  // identifier, its key (assigned when the client gave none) and the
  // session that added it (0 once a static session has closed).
  struct FilterEntry {
    uint64_t id = 0;
    WfpGuid key;
    uint64_t session = 0;
    WfpFilter filter;
  };
  std::vector<FilterEntry> FilterEntries() const;
  // Objects added inside a transaction that is still open.
  size_t PendingObjects() const;
  size_t OpenSessions() const;
  std::optional<WfpSession> SessionOf(WfpEngineHandle engine) const;

  // The engine's decision for a connection attempt, by the committed
  // filters of the layer the attempt belongs to.
  WfpVerdict Evaluate(const WfpConnection& connection) const;

  // --- The port. ---
  Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                     uint32_t authnService, const WfpSession& session) override;
  Status EngineClose(WfpEngineHandle engine) override;
  Status TransactionBegin(WfpEngineHandle engine, uint32_t flags) override;
  Status TransactionCommit(WfpEngineHandle engine) override;
  Status TransactionAbort(WfpEngineHandle engine) override;
  Status ProviderAdd(WfpEngineHandle engine, const WfpProvider& provider) override;
  Status SubLayerAdd(WfpEngineHandle engine, const WfpSublayer& sublayer) override;
  Result<uint64_t> FilterAdd(WfpEngineHandle engine, const WfpFilter& filter) override;
  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) override;
  Result<WfpEnumHandle> ProviderCreateEnumHandle(WfpEngineHandle engine) override;
  Result<std::vector<WfpProvider>> ProviderEnum(WfpEngineHandle engine, WfpEnumHandle enumHandle,
                                                uint32_t requested) override;
  Status ProviderDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) override;
  Result<WfpEnumHandle> SubLayerCreateEnumHandle(WfpEngineHandle engine) override;
  Result<std::vector<WfpSublayer>> SubLayerEnum(WfpEngineHandle engine, WfpEnumHandle enumHandle,
                                                uint32_t requested) override;
  Status SubLayerDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) override;
  Result<WfpEnumHandle> FilterCreateEnumHandle(WfpEngineHandle engine) override;
  Result<std::vector<WfpFilter>> FilterEnum(WfpEngineHandle engine, WfpEnumHandle enumHandle,
                                            uint32_t requested) override;
  Status FilterDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) override;
  Result<WfpEnumHandle> SessionCreateEnumHandle(WfpEngineHandle engine) override;
  Result<std::vector<WfpSessionEntry>> SessionEnum(WfpEngineHandle engine, WfpEnumHandle enumHandle,
                                                   uint32_t requested) override;
  Status SessionDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) override;
  Result<WfpGuid> CreateGuid() override;
  Result<std::u16string> ExecutablePath() override;
  Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t desiredAccess) override;
  Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<WfpExplicitAccess>& entries) override;
  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t revision,
                                                                  bool daclPresent,
                                                                  const std::vector<uint8_t>& dacl,
                                                                  bool daclDefaulted) override;

 private:
  struct SessionState {
    WfpSession record;
    bool inTransaction = false;
    uint32_t processId = 0;
  };
  // An enumeration: what the session could see when it was created, and
  // how far the caller has read.
  struct Enumeration {
    WfpCall kind = WfpCall::kProviderCreateEnumHandle;
    uint64_t session = 0;
    size_t at = 0;
    std::vector<WfpProvider> providers;
    std::vector<WfpSublayer> sublayers;
    std::vector<WfpFilter> filters;
    std::vector<WfpSessionEntry> sessions;
  };
  // Every object remembers the session that added it and whether its
  // transaction is still open.
  template <typename T>
  struct Owned {
    T object;
    uint64_t session = 0;
    bool pending = false;
    uint64_t filterId = 0;
    WfpGuid key;  // a filter's key, as given or as assigned
  };

  // Records the call; its planned failure, if any.
  Status enter(WfpCall call);
  Status checkSession(WfpEngineHandle engine) const;
  // Closes a session as FwpmEngineClose0 does. Needs mutex_.
  Status closeSession(WfpEngineHandle engine);
  bool providerVisible(const WfpGuid& key, uint64_t session) const;
  bool sublayerVisible(const WfpGuid& key, uint64_t session) const;
  void dropObjects(uint64_t session, bool onlyPending);
  // The three calls of each enumeration. Each needs mutex_.
  Result<WfpEnumHandle> createEnum(WfpCall call, WfpEngineHandle engine);
  Result<Enumeration*> findEnum(WfpCall kind, WfpEngineHandle engine, WfpEnumHandle enumHandle);
  template <typename T>
  Result<std::vector<T>> nextEntries(WfpCall call, WfpCall kind, WfpEngineHandle engine,
                                     WfpEnumHandle enumHandle, uint32_t requested,
                                     std::vector<T> Enumeration::*list);
  Status destroyEnum(WfpCall call, WfpCall kind, WfpEngineHandle engine, WfpEnumHandle enumHandle);

  mutable std::mutex mutex_;
  std::map<uint64_t, SessionState> sessions_;
  uint64_t next_session_ = 1;
  uint64_t next_filter_id_ = 1;
  uint32_t next_guid_ = 1;
  std::vector<Owned<WfpProvider>> providers_;
  std::vector<Owned<WfpSublayer>> sublayers_;
  std::vector<Owned<WfpFilter>> filters_;
  std::map<uint64_t, Enumeration> enumerations_;
  uint64_t next_enumeration_ = 0xE0;
  uint32_t process_id_ = 0;
  std::u16string executable_path_;
  std::vector<WfpTokenGroup> token_groups_;
  std::vector<uint8_t> service_sid_;
};

}  // namespace orvel::platform::sim
