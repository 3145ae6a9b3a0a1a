// The filtering-engine port over fwpuclnt.dll, and the token and ACL calls
// that describe the running service.
#include <windows.h>
// After windows.h: the filtering and ACL headers need its types.
#include <aclapi.h>
#include <fwpmu.h>
#include <objbase.h>

#include <memory>
#include <utility>

#include "base/format.h"
#include "platform/net/wfp.h"
#include "platform/net/win32/wfp_structs.h"
#include "platform/win32/system_function.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::SystemFunction;

constexpr wchar_t kFwpuclnt[] = L"fwpuclnt.dll";
constexpr wchar_t kOle32[] = L"ole32.dll";

SystemFunction<decltype(&::FwpmEngineOpen0)> fwpmEngineOpen0{kFwpuclnt, "FwpmEngineOpen0"};
SystemFunction<decltype(&::FwpmEngineClose0)> fwpmEngineClose0{kFwpuclnt, "FwpmEngineClose0"};
SystemFunction<decltype(&::FwpmSubLayerAdd0)> fwpmSubLayerAdd0{kFwpuclnt, "FwpmSubLayerAdd0"};
SystemFunction<decltype(&::FwpmGetAppIdFromFileName0)> fwpmGetAppIdFromFileName0{
    kFwpuclnt, "FwpmGetAppIdFromFileName0"};
SystemFunction<decltype(&::FwpmFreeMemory0)> fwpmFreeMemory0{kFwpuclnt, "FwpmFreeMemory0"};
SystemFunction<decltype(&::FwpmFilterAdd0)> fwpmFilterAdd0{kFwpuclnt, "FwpmFilterAdd0"};
SystemFunction<decltype(&::FwpmTransactionBegin0)> fwpmTransactionBegin0{kFwpuclnt,
                                                                         "FwpmTransactionBegin0"};
SystemFunction<decltype(&::FwpmTransactionCommit0)> fwpmTransactionCommit0{
    kFwpuclnt, "FwpmTransactionCommit0"};
SystemFunction<decltype(&::FwpmTransactionAbort0)> fwpmTransactionAbort0{kFwpuclnt,
                                                                         "FwpmTransactionAbort0"};
SystemFunction<decltype(&::FwpmProviderAdd0)> fwpmProviderAdd0{kFwpuclnt, "FwpmProviderAdd0"};

SystemFunction<decltype(&::OpenProcessToken)> openProcessToken{win32::kAdvapi32,
                                                               "OpenProcessToken"};
SystemFunction<decltype(&::GetTokenInformation)> getTokenInformation{win32::kAdvapi32,
                                                                     "GetTokenInformation"};
SystemFunction<decltype(&::IsValidSid)> isValidSid{win32::kAdvapi32, "IsValidSid"};
SystemFunction<decltype(&::GetLengthSid)> getLengthSid{win32::kAdvapi32, "GetLengthSid"};
SystemFunction<decltype(&::SetEntriesInAclW)> setEntriesInAclW{win32::kAdvapi32,
                                                               "SetEntriesInAclW"};
SystemFunction<decltype(&::InitializeSecurityDescriptor)> initializeSecurityDescriptor{
    win32::kAdvapi32, "InitializeSecurityDescriptor"};
SystemFunction<decltype(&::SetSecurityDescriptorDacl)> setSecurityDescriptorDacl{
    win32::kAdvapi32, "SetSecurityDescriptorDacl"};
SystemFunction<decltype(&::MakeSelfRelativeSD)> makeSelfRelativeSD{win32::kAdvapi32,
                                                                   "MakeSelfRelativeSD"};
SystemFunction<decltype(&::CoCreateGuid)> coCreateGuid{kOle32, "CoCreateGuid"};

Status fromStatus(DWORD status) {
  if (status == ERROR_SUCCESS) return Ok();
  return Error::FromWindows(status);
}

using win32::LastError;

HANDLE toHandle(WfpEngineHandle engine) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(engine.value));
}

struct handleCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using uniqueHandle = std::unique_ptr<void, handleCloser>;

class Win32Wfp final : public Wfp {
 public:
  Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                     uint32_t authnService, const WfpSession& session) override {
    win32::FwpmSession0Holder record(session);
    std::wstring server = serverName ? std::wstring(serverName->begin(), serverName->end()) : L"";
    HANDLE engine = nullptr;
    DWORD status = fwpmEngineOpen0.Get()(serverName ? server.c_str() : nullptr, authnService,
                                         nullptr, record.Get(), &engine);
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    return WfpEngineHandle{reinterpret_cast<uintptr_t>(engine)};
  }

  Status EngineClose(WfpEngineHandle engine) override {
    return fromStatus(fwpmEngineClose0.Get()(toHandle(engine)));
  }

  Status TransactionBegin(WfpEngineHandle engine, uint32_t flags) override {
    return fromStatus(fwpmTransactionBegin0.Get()(toHandle(engine), flags));
  }

  Status TransactionCommit(WfpEngineHandle engine) override {
    return fromStatus(fwpmTransactionCommit0.Get()(toHandle(engine)));
  }

  Status TransactionAbort(WfpEngineHandle engine) override {
    return fromStatus(fwpmTransactionAbort0.Get()(toHandle(engine)));
  }

  Status ProviderAdd(WfpEngineHandle engine, const WfpProvider& provider) override {
    win32::FwpmProvider0Holder record(provider);
    return fromStatus(fwpmProviderAdd0.Get()(toHandle(engine), record.Get(), nullptr));
  }

  Status SubLayerAdd(WfpEngineHandle engine, const WfpSublayer& sublayer) override {
    win32::FwpmSublayer0Holder record(sublayer);
    return fromStatus(fwpmSubLayerAdd0.Get()(toHandle(engine), record.Get(), nullptr));
  }

  Result<uint64_t> FilterAdd(WfpEngineHandle engine, const WfpFilter& filter) override {
    win32::FwpmFilter0Holder record(filter);
    UINT64 id = 0;
    DWORD status = fwpmFilterAdd0.Get()(toHandle(engine), record.Get(), nullptr, &id);
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    return static_cast<uint64_t>(id);
  }

  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) override {
    std::wstring name(fileName.begin(), fileName.end());
    FWP_BYTE_BLOB* blob = nullptr;
    DWORD status = fwpmGetAppIdFromFileName0.Get()(name.c_str(), &blob);
    // The engine's memory goes back to it on every way out.
    auto release = [](FWP_BYTE_BLOB* p) {
      if (p != nullptr) fwpmFreeMemory0.Get()(reinterpret_cast<void**>(&p));
    };
    std::unique_ptr<FWP_BYTE_BLOB, decltype(release)> owned(blob, release);
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    if (blob == nullptr) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(blob->data, blob->data + blob->size);
  }

  Result<WfpGuid> CreateGuid() override {
    GUID guid{};
    HRESULT hr = coCreateGuid.Get()(&guid);
    if (FAILED(hr)) {
      return Error(Sprintf("CoCreateGuid failed: HRESULT 0x%x", static_cast<uint32_t>(hr)));
    }
    return win32::FromGUID(guid);
  }

  Result<std::u16string> ExecutablePath() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return LastError();
      if (length < path.size()) return std::u16string(path.begin(), path.begin() + length);
      path.resize(path.size() * 2);  // truncated: try again with room
    }
  }

  Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t desiredAccess) override {
    HANDLE raw = nullptr;
    if (!openProcessToken.Get()(GetCurrentProcess(), desiredAccess, &raw)) return LastError();
    uniqueHandle token(raw);
    DWORD size = 0;
    getTokenInformation.Get()(raw, TokenGroups, nullptr, 0, &size);
    if (size == 0) return LastError();
    std::vector<unsigned char> buffer;
    for (;;) {
      buffer.resize(size);
      if (getTokenInformation.Get()(raw, TokenGroups, buffer.data(), size, &size)) break;
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return LastError();
    }
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    std::vector<WfpTokenGroup> out;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      const SID_AND_ATTRIBUTES& group = groups->Groups[i];
      WfpTokenGroup entry;
      entry.attributes = group.Attributes;
      // A SID the system does not call valid is handed on empty; no rule
      // takes an empty SID for anything.
      if (group.Sid != nullptr && isValidSid.Get()(group.Sid)) {
        const auto* bytes = static_cast<const uint8_t*>(group.Sid);
        entry.sid.assign(bytes, bytes + getLengthSid.Get()(group.Sid));
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

  Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<WfpExplicitAccess>& entries) override {
    std::vector<std::vector<uint8_t>> sids;
    sids.reserve(entries.size());
    std::vector<EXPLICIT_ACCESS_W> access(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const WfpExplicitAccess& e = entries[i];
      sids.push_back(e.trusteeSid);
      access[i].grfAccessPermissions = e.accessPermissions;
      access[i].grfAccessMode = static_cast<ACCESS_MODE>(e.accessMode);
      access[i].grfInheritance = e.inheritance;
      access[i].Trustee.TrusteeForm = static_cast<TRUSTEE_FORM>(e.trusteeForm);
      access[i].Trustee.TrusteeType = static_cast<TRUSTEE_TYPE>(e.trusteeType);
      access[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids.back().data());
    }
    PACL acl = nullptr;
    DWORD status =
        setEntriesInAclW.Get()(static_cast<ULONG>(access.size()), access.data(), nullptr, &acl);
    std::unique_ptr<ACL, decltype(&LocalFree)> owned(acl, &LocalFree);
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    const auto* bytes = reinterpret_cast<const uint8_t*>(acl);
    return std::vector<uint8_t>(bytes, bytes + acl->AclSize);
  }

  Result<std::vector<uint8_t>> MakeSelfRelativeSecurityDescriptor(uint32_t revision,
                                                                  bool daclPresent,
                                                                  const std::vector<uint8_t>& dacl,
                                                                  bool daclDefaulted) override {
    SECURITY_DESCRIPTOR absolute{};
    if (!initializeSecurityDescriptor.Get()(&absolute, revision)) return LastError();
    // The ACL must stay put and DWORD-aligned while the descriptor points
    // at it.
    std::vector<DWORD> aclStorage((dacl.size() + sizeof(DWORD) - 1) / sizeof(DWORD));
    std::copy(dacl.begin(), dacl.end(), reinterpret_cast<uint8_t*>(aclStorage.data()));
    PACL aclPointer = dacl.empty() ? nullptr : reinterpret_cast<PACL>(aclStorage.data());
    if (!setSecurityDescriptorDacl.Get()(&absolute, daclPresent, aclPointer, daclDefaulted)) {
      return LastError();
    }
    DWORD length = 0;
    makeSelfRelativeSD.Get()(&absolute, nullptr, &length);
    if (length == 0) return LastError();
    std::vector<DWORD> relative((length + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!makeSelfRelativeSD.Get()(&absolute, relative.data(), &length)) return LastError();
    const auto* bytes = reinterpret_cast<const uint8_t*>(relative.data());
    return std::vector<uint8_t>(bytes, bytes + length);
  }
};

}  // namespace

Wfp& SystemWfp() {
  static Win32Wfp wfp;
  return wfp;
}

}  // namespace orvel::platform
