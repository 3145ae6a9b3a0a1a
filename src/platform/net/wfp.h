// The filtering-engine port: the Windows Filtering Platform management calls
// (fwpuclnt.dll) and the few security calls the firewall needs to describe its
// own process (token groups, ACL, security descriptor), in our own value
// types. Every value put into these records is chosen by the caller; an
// adapter only translates them into the system's structures.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/net/wfp_calls.h"

namespace orvel::platform {

// A GUID in its natural fields, as the filtering engine keys its objects.
struct WfpGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  bool IsZero() const { return *this == WfpGuid{}; }
  friend auto operator<=>(const WfpGuid&, const WfpGuid&) = default;
};

// "{C38D57D1-05A7-4C33-904F-7FBCEEE60E82}" (upper case, with braces).
std::string WfpGuidString(const WfpGuid& guid);

// An open engine handle; zero is never a valid one.
struct WfpEngineHandle {
  uint64_t value = 0;
  friend bool operator==(const WfpEngineHandle&, const WfpEngineHandle&) = default;
};

// Name and description of an engine object (FWPM_DISPLAY_DATA0). An empty
// text is passed as an empty string, not as a null pointer.
struct WfpDisplayData {
  std::u16string name;
  std::u16string description;
  friend bool operator==(const WfpDisplayData&, const WfpDisplayData&) = default;
};

// FWP_DATA_TYPE, with the system's numbers.
enum class WfpDataType : uint32_t {
  kEmpty = 0,
  kUint8 = 1,
  kUint16 = 2,
  kUint32 = 3,
  kUint64 = 4,
  kByteArray16 = 11,
  kByteBlob = 12,
  kSid = 13,
  kSecurityDescriptor = 14,
  kV4AddrMask = 0x100,
  kV6AddrMask = 0x101,
  kRange = 0x102,
};

// FWP_MATCH_TYPE, with the system's numbers.
enum class WfpMatchType : uint32_t {
  kEqual = 0,
  kGreater = 1,
  kLess = 2,
  kGreaterOrEqual = 3,
  kLessOrEqual = 4,
  kRange = 5,
  kFlagsAllSet = 6,
  kFlagsAnySet = 7,
  kFlagsNoneSet = 8,
  kNotEqual = 10,
};

// One typed value (FWP_VALUE0 / FWP_CONDITION_VALUE0). Only the members that
// belong to `type` are meaningful; the constructors below fill them.
struct WfpValue {
  WfpDataType type = WfpDataType::kEmpty;
  // kUint8 .. kUint64; a V4 address of kV4AddrMask (host order); the low end
  // of a numeric kRange.
  uint64_t number = 0;
  // The mask of kV4AddrMask (host order), the prefix length of kV6AddrMask,
  // the high end of a numeric kRange.
  uint64_t second = 0;
  // kByteArray16, the address of kV6AddrMask; the low end of an address
  // range.
  std::array<uint8_t, 16> bytes16{};
  // The high end of an address range.
  std::array<uint8_t, 16> bytes16High{};
  // kByteBlob, kSid, kSecurityDescriptor (self-relative).
  std::vector<uint8_t> blob;
  // kRange: the type of both ends (a number type or kByteArray16).
  WfpDataType rangeType = WfpDataType::kEmpty;

  static WfpValue Uint8(uint8_t v) { return Number(WfpDataType::kUint8, v); }
  static WfpValue Uint16(uint16_t v) { return Number(WfpDataType::kUint16, v); }
  static WfpValue Uint32(uint32_t v) { return Number(WfpDataType::kUint32, v); }
  static WfpValue Uint64(uint64_t v) { return Number(WfpDataType::kUint64, v); }
  static WfpValue ByteArray16(const std::array<uint8_t, 16>& bytes);
  static WfpValue ByteBlob(std::vector<uint8_t> bytes);
  static WfpValue Sid(std::vector<uint8_t> sid);
  static WfpValue SecurityDescriptor(std::vector<uint8_t> selfRelative);
  static WfpValue V4AddrMask(uint32_t addr, uint32_t mask);
  static WfpValue V6AddrMask(const std::array<uint8_t, 16>& addr, uint8_t prefixLength);
  static WfpValue NumberRange(WfpDataType type, uint64_t low, uint64_t high);
  static WfpValue AddressRange(const std::array<uint8_t, 16>& low,
                               const std::array<uint8_t, 16>& high);

  friend bool operator==(const WfpValue&, const WfpValue&) = default;

 private:
  static WfpValue Number(WfpDataType type, uint64_t v) {
    WfpValue value;
    value.type = type;
    value.number = v;
    return value;
  }
};

// FWPM_FILTER_CONDITION0.
struct WfpFilterCondition {
  WfpGuid fieldKey;
  WfpMatchType matchType = WfpMatchType::kEqual;
  WfpValue conditionValue;
  friend bool operator==(const WfpFilterCondition&, const WfpFilterCondition&) = default;
};

// FWPM_ACTION0: the action type (FWP_ACTION_BLOCK 0x1001, FWP_ACTION_PERMIT
// 0x1002, ...) and, for callout actions, the filter type or callout key.
struct WfpAction {
  uint32_t type = 0;
  WfpGuid filterType;
  friend bool operator==(const WfpAction&, const WfpAction&) = default;
};

// FWPM_SESSION0 (the members a client sets).
struct WfpSession {
  WfpGuid sessionKey;
  WfpDisplayData displayData;
  uint32_t flags = 0;
  uint32_t txnWaitTimeoutInMSec = 0;
  friend bool operator==(const WfpSession&, const WfpSession&) = default;
};

// FWPM_SESSION0 as the engine lists it: the record with what the engine
// adds, the process that opened the session and the user it runs as.
struct WfpSessionEntry {
  WfpSession session;
  uint32_t processId = 0;
  std::u16string userName;
  bool kernelMode = false;
};

// An open enumeration of one kind of object; zero is never a valid one.
struct WfpEnumHandle {
  uint64_t value = 0;
  friend bool operator==(const WfpEnumHandle&, const WfpEnumHandle&) = default;
};

// FWPM_PROVIDER0.
struct WfpProvider {
  WfpGuid providerKey;
  WfpDisplayData displayData;
  uint32_t flags = 0;
  std::vector<uint8_t> providerData;
  std::optional<std::u16string> serviceName;
  friend bool operator==(const WfpProvider&, const WfpProvider&) = default;
};

// FWPM_SUBLAYER0.
struct WfpSublayer {
  WfpGuid subLayerKey;
  WfpDisplayData displayData;
  uint32_t flags = 0;
  std::optional<WfpGuid> providerKey;
  std::vector<uint8_t> providerData;
  uint16_t weight = 0;
  friend bool operator==(const WfpSublayer&, const WfpSublayer&) = default;
};

// FWPM_FILTER0 (the members a client sets).
struct WfpFilter {
  WfpGuid filterKey;
  WfpDisplayData displayData;
  uint32_t flags = 0;
  std::optional<WfpGuid> providerKey;
  std::vector<uint8_t> providerData;
  WfpGuid layerKey;
  WfpGuid subLayerKey;
  WfpValue weight;
  std::vector<WfpFilterCondition> filterConditions;
  WfpAction action;
  friend bool operator==(const WfpFilter&, const WfpFilter&) = default;
};

// One entry of a token's groups (SID_AND_ATTRIBUTES); the SID as its bytes.
struct WfpTokenGroup {
  std::vector<uint8_t> sid;
  uint32_t attributes = 0;
};

// EXPLICIT_ACCESS_W with a SID trustee.
struct WfpExplicitAccess {
  uint32_t accessPermissions = 0;
  uint32_t accessMode = 0;   // ACCESS_MODE: GRANT_ACCESS is 1
  uint32_t inheritance = 0;  // NO_INHERITANCE is 0
  uint32_t trusteeForm = 0;  // TRUSTEE_IS_SID is 0
  uint32_t trusteeType = 0;  // TRUSTEE_IS_GROUP is 2
  std::vector<uint8_t> trusteeSid;
};

class Wfp {
 public:
  virtual ~Wfp() = default;

  // FwpmEngineOpen0 on `serverName` (none: the local machine) with the
  // authentication service `authnService`, no authentication identity, and
  // the session record.
  virtual Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                             uint32_t authnService, const WfpSession& session) = 0;
  // FwpmEngineClose0.
  virtual Status EngineClose(WfpEngineHandle engine) = 0;
  // FwpmTransactionBegin0.
  virtual Status TransactionBegin(WfpEngineHandle engine, uint32_t flags) = 0;
  // FwpmTransactionCommit0.
  virtual Status TransactionCommit(WfpEngineHandle engine) = 0;
  // FwpmTransactionAbort0.
  virtual Status TransactionAbort(WfpEngineHandle engine) = 0;
  // FwpmProviderAdd0 with no security descriptor.
  virtual Status ProviderAdd(WfpEngineHandle engine, const WfpProvider& provider) = 0;
  // FwpmSubLayerAdd0 with no security descriptor.
  virtual Status SubLayerAdd(WfpEngineHandle engine, const WfpSublayer& sublayer) = 0;
  // FwpmFilterAdd0 with no security descriptor; returns the filter's
  // run-time identifier.
  virtual Result<uint64_t> FilterAdd(WfpEngineHandle engine, const WfpFilter& filter) = 0;
  // FwpmGetAppIdFromFileName0. The engine's blob is copied and released with
  // FwpmFreeMemory0 before this returns, on every way out.
  virtual Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) = 0;

  // The enumerations, each of every object of its kind (no enumeration
  // template: the caller picks). Fwpm*Enum0 returns up to `requested`
  // entries copied from the engine's array, which is freed with
  // FwpmFreeMemory0 before it returns; fewer than asked means the end.
  virtual Result<WfpEnumHandle> ProviderCreateEnumHandle(WfpEngineHandle engine) = 0;
  virtual Result<std::vector<WfpProvider>> ProviderEnum(WfpEngineHandle engine,
                                                        WfpEnumHandle enumHandle,
                                                        uint32_t requested) = 0;
  virtual Status ProviderDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) = 0;
  virtual Result<WfpEnumHandle> SubLayerCreateEnumHandle(WfpEngineHandle engine) = 0;
  virtual Result<std::vector<WfpSublayer>> SubLayerEnum(WfpEngineHandle engine,
                                                        WfpEnumHandle enumHandle,
                                                        uint32_t requested) = 0;
  virtual Status SubLayerDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) = 0;
  virtual Result<WfpEnumHandle> FilterCreateEnumHandle(WfpEngineHandle engine) = 0;
  virtual Result<std::vector<WfpFilter>> FilterEnum(WfpEngineHandle engine,
                                                    WfpEnumHandle enumHandle,
                                                    uint32_t requested) = 0;
  virtual Status FilterDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) = 0;
  virtual Result<WfpEnumHandle> SessionCreateEnumHandle(WfpEngineHandle engine) = 0;
  virtual Result<std::vector<WfpSessionEntry>> SessionEnum(WfpEngineHandle engine,
                                                           WfpEnumHandle enumHandle,
                                                           uint32_t requested) = 0;
  virtual Status SessionDestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) = 0;

  // CoCreateGuid. Its failure is an HRESULT, not a Windows error code: the
  // error names the HRESULT in its message and carries no code.
  virtual Result<WfpGuid> CreateGuid() = 0;
  // GetModuleFileNameW of the running executable: its full path.
  virtual Result<std::u16string> ExecutablePath() = 0;
  // OpenProcessToken of the current process with `desiredAccess`, then
  // GetTokenInformation(TokenGroups); the token is closed on every way out.
  virtual Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t desiredAccess) = 0;
  // SetEntriesInAclW with `entries` on an empty old ACL (named apart from
  // the system macro); returns the new
  // ACL's bytes (the system's copy is released).
  virtual Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<WfpExplicitAccess>& entries) = 0;
  // InitializeSecurityDescriptor(revision), SetSecurityDescriptorDacl(
  // daclPresent, dacl, daclDefaulted), then MakeSelfRelativeSD; returns the
  // self-relative descriptor, whose length is its size.
  virtual Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(
      uint32_t revision, bool daclPresent, const std::vector<uint8_t>& dacl,
      bool daclDefaulted) = 0;
};

// The system's filtering engine: fwpuclnt.dll on Windows. The host build has
// none; every call there fails with ERROR_NOT_SUPPORTED.
Wfp& SystemWfp();

}  // namespace orvel::platform
