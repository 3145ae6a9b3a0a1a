// The filtering-engine port over fwpuclnt.dll, and the token and ACL calls
// that describe the running service.
#include <windows.h>
// After windows.h: the filtering and ACL headers need its types.
#include <aclapi.h>
#include <fwpmu.h>
#include <objbase.h>

#include <utility>

#include "base/format.h"
#include "platform/buffer_tries.h"
#include "platform/net/wfp.h"
#include "platform/net/win32/wfp_decode.h"
#include "platform/net/win32/wfp_structs.h"
#include "platform/win32/module_file_name.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::SystemFunction;

constexpr wchar_t kFwpuclnt[] = L"fwpuclnt.dll";
constexpr wchar_t kOle32[] = L"ole32.dll";

SystemFunction<decltype(&::FwpmEngineOpen0)> fwpmEngineOpen0{kFwpuclnt,
                                                             NameOf(WfpCall::kEngineOpen)};
SystemFunction<decltype(&::FwpmEngineClose0)> fwpmEngineClose0{kFwpuclnt,
                                                               NameOf(WfpCall::kEngineClose)};
SystemFunction<decltype(&::FwpmSubLayerAdd0)> fwpmSubLayerAdd0{kFwpuclnt,
                                                               NameOf(WfpCall::kSubLayerAdd)};
SystemFunction<decltype(&::FwpmGetAppIdFromFileName0)> fwpmGetAppIdFromFileName0{
    kFwpuclnt, NameOf(WfpCall::kGetAppIdFromFileName)};
SystemFunction<decltype(&::FwpmFreeMemory0)> fwpmFreeMemory0{kFwpuclnt, "FwpmFreeMemory0"};
SystemFunction<decltype(&::FwpmFilterAdd0)> fwpmFilterAdd0{kFwpuclnt, NameOf(WfpCall::kFilterAdd)};
SystemFunction<decltype(&::FwpmTransactionBegin0)> fwpmTransactionBegin0{
    kFwpuclnt, NameOf(WfpCall::kTransactionBegin)};
SystemFunction<decltype(&::FwpmTransactionCommit0)> fwpmTransactionCommit0{
    kFwpuclnt, NameOf(WfpCall::kTransactionCommit)};
SystemFunction<decltype(&::FwpmTransactionAbort0)> fwpmTransactionAbort0{
    kFwpuclnt, NameOf(WfpCall::kTransactionAbort)};
SystemFunction<decltype(&::FwpmProviderAdd0)> fwpmProviderAdd0{kFwpuclnt,
                                                               NameOf(WfpCall::kProviderAdd)};
SystemFunction<decltype(&::FwpmProviderCreateEnumHandle0)> fwpmProviderCreateEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kProviderCreateEnumHandle)};
SystemFunction<decltype(&::FwpmProviderEnum0)> fwpmProviderEnum0{kFwpuclnt,
                                                                 NameOf(WfpCall::kProviderEnum)};
SystemFunction<decltype(&::FwpmProviderDestroyEnumHandle0)> fwpmProviderDestroyEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kProviderDestroyEnumHandle)};
SystemFunction<decltype(&::FwpmSubLayerCreateEnumHandle0)> fwpmSubLayerCreateEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kSubLayerCreateEnumHandle)};
SystemFunction<decltype(&::FwpmSubLayerEnum0)> fwpmSubLayerEnum0{kFwpuclnt,
                                                                 NameOf(WfpCall::kSubLayerEnum)};
SystemFunction<decltype(&::FwpmSubLayerDestroyEnumHandle0)> fwpmSubLayerDestroyEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kSubLayerDestroyEnumHandle)};
SystemFunction<decltype(&::FwpmFilterCreateEnumHandle0)> fwpmFilterCreateEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kFilterCreateEnumHandle)};
SystemFunction<decltype(&::FwpmFilterEnum0)> fwpmFilterEnum0{kFwpuclnt,
                                                             NameOf(WfpCall::kFilterEnum)};
SystemFunction<decltype(&::FwpmFilterDestroyEnumHandle0)> fwpmFilterDestroyEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kFilterDestroyEnumHandle)};
SystemFunction<decltype(&::FwpmSessionCreateEnumHandle0)> fwpmSessionCreateEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kSessionCreateEnumHandle)};
SystemFunction<decltype(&::FwpmSessionEnum0)> fwpmSessionEnum0{kFwpuclnt,
                                                               NameOf(WfpCall::kSessionEnum)};
SystemFunction<decltype(&::FwpmSessionDestroyEnumHandle0)> fwpmSessionDestroyEnumHandle0{
    kFwpuclnt, NameOf(WfpCall::kSessionDestroyEnumHandle)};

SystemFunction<decltype(&::OpenProcessToken)> openProcessToken{win32::kAdvapi32,
                                                               "OpenProcessToken"};
SystemFunction<decltype(&::GetTokenInformation)> getTokenInformation{win32::kAdvapi32,
                                                                     "GetTokenInformation"};
SystemFunction<decltype(&::IsValidSid)> isValidSid{win32::kAdvapi32, "IsValidSid"};
SystemFunction<decltype(&::GetLengthSid)> getLengthSid{win32::kAdvapi32, "GetLengthSid"};
SystemFunction<decltype(&::SetEntriesInAclW)> setEntriesInAclW{win32::kAdvapi32,
                                                               NameOf(WfpCall::kSetAclEntries)};
SystemFunction<decltype(&::InitializeSecurityDescriptor)> initializeSecurityDescriptor{
    win32::kAdvapi32, "InitializeSecurityDescriptor"};
SystemFunction<decltype(&::SetSecurityDescriptorDacl)> setSecurityDescriptorDacl{
    win32::kAdvapi32, "SetSecurityDescriptorDacl"};
SystemFunction<decltype(&::MakeSelfRelativeSD)> makeSelfRelativeSD{
    win32::kAdvapi32, NameOf(WfpCall::kMakeSelfRelativeSecurityDescriptor)};
SystemFunction<decltype(&::CoCreateGuid)> coCreateGuid{kOle32, "CoCreateGuid"};

// For functions that return their error code directly, as the Fwpm calls do. The BOOL functions of
// advapi32 leave theirs in the thread's last error instead and go through LastError.
Status fromStatus(DWORD status) {
  if (status == ERROR_SUCCESS) return Ok();
  return Error::FromWindows(status);
}

using win32::LastError;

// Reverses the cast in EngineOpen, which hands the engine handle out as an integer so that the
// port's interface needs no Windows types.
HANDLE toHandle(WfpEngineHandle engine) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(engine.value));
}

HANDLE toHandle(WfpEnumHandle enumeration) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(enumeration.value));
}

// Fwpm*CreateEnumHandle0 with no template.
template <typename Create>
Result<WfpEnumHandle> createEnum(Create& call, WfpEngineHandle engine) {
  HANDLE handle = nullptr;
  const DWORD status = call.Get()(toHandle(engine), nullptr, &handle);
  if (status != ERROR_SUCCESS) return Error::FromWindows(status);
  return WfpEnumHandle{reinterpret_cast<uintptr_t>(handle)};
}

// FwpmFreeMemory0 takes the address of the pointer, because it also sets that pointer to null.
// Here that is the local parameter, so the caller's own copy is not changed.
void freeEngineMemory(FWP_BYTE_BLOB* blob) {
  fwpmFreeMemory0.Get()(reinterpret_cast<void**>(&blob));
}

// A blob the engine allocated, given back to it with FwpmFreeMemory0.
using EngineBlob = win32::UniqueResource<FWP_BYTE_BLOB*, &freeEngineMemory>;

// An array of entries the engine allocated, given back to it with
// FwpmFreeMemory0.
template <typename Entry>
void freeEntries(Entry** entries) {
  fwpmFreeMemory0.Get()(reinterpret_cast<void**>(&entries));
}
template <typename Entry>
using EngineEntries = win32::UniqueResource<Entry**, &freeEntries<Entry>>;

// One Fwpm*Enum0 call: the entries decoded, the engine's array freed on
// every way out.
template <typename Entry, typename Enum, typename Decode>
auto enumEntries(Enum& call, WfpEngineHandle engine, WfpEnumHandle enumHandle, uint32_t requested,
                 Decode decode)
    -> Result<std::vector<decltype(decode(std::declval<const Entry&>()))>> {
  using Out = decltype(decode(std::declval<const Entry&>()));
  EngineEntries<Entry> entries;
  UINT32 returned = 0;
  const DWORD status = call.Get()(
      toHandle(engine), reinterpret_cast<HANDLE>(static_cast<uintptr_t>(enumHandle.value)),
      requested, entries.Put(), &returned);
  if (status != ERROR_SUCCESS) return Error::FromWindows(status);
  std::vector<Out> out;
  if (!entries) return out;
  for (UINT32 i = 0; i < returned; ++i) {
    if (entries.Get()[i] != nullptr) out.push_back(decode(*entries.Get()[i]));
  }
  return out;
}

class Win32Wfp final : public Wfp {
 public:
  Result<WfpEngineHandle> EngineOpen(const std::optional<std::u16string>& serverName,
                                     uint32_t authnService, const WfpSession& session) override {
    win32::FwpmSession0Holder record(session);
    const std::wstring server = serverName ? win32::ToWide(*serverName) : L"";
    HANDLE engine = nullptr;
    // A missing server name must become a null pointer, which means the local engine; a name that
    // is present but empty would be passed as an empty string. The null after the authentication
    // service stands for the caller's own credentials.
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
    // The last argument is an optional security descriptor; null leaves the new object with the
    // engine's default security.
    return fromStatus(fwpmProviderAdd0.Get()(toHandle(engine), record.Get(), nullptr));
  }

  Status SubLayerAdd(WfpEngineHandle engine, const WfpSublayer& sublayer) override {
    win32::FwpmSublayer0Holder record(sublayer);
    return fromStatus(fwpmSubLayerAdd0.Get()(toHandle(engine), record.Get(), nullptr));
  }

  Result<uint64_t> FilterAdd(WfpEngineHandle engine, const WfpFilter& filter) override {
    win32::FwpmFilter0Holder record(filter);
    UINT64 id = 0;
    // The engine writes the filter's run-time id here. It is a different thing from the record's
    // filterKey, which is a GUID.
    DWORD status = fwpmFilterAdd0.Get()(toHandle(engine), record.Get(), nullptr, &id);
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    return static_cast<uint64_t>(id);
  }

  Result<std::vector<uint8_t>> GetAppIdFromFileName(const std::u16string& fileName) override {
    // The engine's memory goes back to it on every way out.
    EngineBlob blob;
    const DWORD status =
        fwpmGetAppIdFromFileName0.Get()(win32::ToWide(fileName).c_str(), blob.Put());
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    if (!blob) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(blob.Get()->data, blob.Get()->data + blob.Get()->size);
  }

  // Each kind's three calls: no enumeration template (every object), the
  // entries decoded by the kind's decoder.
#define ORVEL_WIN32_ENUMERATION(Kind, Record, Entry, Decode)                                  \
  Result<WfpEnumHandle> Kind##CreateEnumHandle(WfpEngineHandle engine) override {             \
    return createEnum(fwpm##Kind##CreateEnumHandle0, engine);                                 \
  }                                                                                           \
  Result<std::vector<Entry>> Kind##Enum(WfpEngineHandle engine, WfpEnumHandle enumHandle,     \
                                        uint32_t requested) override {                        \
    return enumEntries<Record>(fwpm##Kind##Enum0, engine, enumHandle, requested,              \
                               [](const Record& e) { return win32::Decode(e); });             \
  }                                                                                           \
  Status Kind##DestroyEnumHandle(WfpEngineHandle engine, WfpEnumHandle enumHandle) override { \
    return fromStatus(                                                                        \
        fwpm##Kind##DestroyEnumHandle0.Get()(toHandle(engine), toHandle(enumHandle)));        \
  }
  ORVEL_WIN32_ENUMERATION(Provider, FWPM_PROVIDER0, WfpProvider, DecodeProvider)
  ORVEL_WIN32_ENUMERATION(SubLayer, FWPM_SUBLAYER0, WfpSublayer, DecodeSublayer)
  ORVEL_WIN32_ENUMERATION(Filter, FWPM_FILTER0, WfpFilter, DecodeFilter)
  ORVEL_WIN32_ENUMERATION(Session, FWPM_SESSION0, WfpSessionEntry, DecodeSession)
#undef ORVEL_WIN32_ENUMERATION

  Result<WfpGuid> CreateGuid() override {
    GUID guid{};
    HRESULT hr = coCreateGuid.Get()(&guid);
    // CoCreateGuid returns an HRESULT and not a Win32 code, so fromStatus does not fit. Failures
    // are negative; the unsigned cast shows the usual form, such as 0x80004005.
    if (FAILED(hr)) {
      return Error(Sprintf("CoCreateGuid failed: HRESULT 0x%x", static_cast<uint32_t>(hr)));
    }
    return win32::FromGUID(guid);
  }

  Result<std::u16string> ExecutablePath() override {
    Result<std::wstring> path = win32::ModuleFileName();
    if (!path) return std::move(path).error();
    return win32::ToUtf16(*path);
  }

  // Reads the group list of the process token. The access asked for must include TOKEN_QUERY, or
  // the token opens but cannot be read.
  Result<std::vector<WfpTokenGroup>> CurrentProcessTokenGroups(uint32_t desiredAccess) override {
    win32::UniqueHandle token;
    if (!openProcessToken.Get()(GetCurrentProcess(), desiredAccess, token.Put())) {
      return LastError();
    }
    DWORD size = 0;
    // Called without a buffer to learn the size, so its failure is expected and the result is
    // ignored. A size still at zero means it failed for some other reason, and the last error is
    // still that of this call.
    getTokenInformation.Get()(token.Get(), TokenGroups, nullptr, 0, &size);
    if (size == 0) return LastError();
    std::vector<unsigned char> buffer;
    // The size can change between calls. When the buffer is too small the call writes the new need
    // into size, and the next run of the lambda resizes to it before asking again.
    const DWORD error = RetryWhileTooSmall(kBufferTries, DWORD{ERROR_INSUFFICIENT_BUFFER}, [&] {
      buffer.resize(size);
      if (getTokenInformation.Get()(token.Get(), TokenGroups, buffer.data(), size, &size)) {
        return DWORD{ERROR_SUCCESS};
      }
      return GetLastError();
    });
    if (error != ERROR_SUCCESS) return win32::WindowsFailure(error);
    // The SID pointers in this structure point into the same buffer, so the buffer must outlive
    // the loop and each SID is copied out by value.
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
        // GetLengthSid is defined only for a valid SID, hence the check first. A SID takes 8 bytes
        // plus 4 for each subauthority, so S-1-5-18 with its single one gives 12 bytes.
        entry.sid.assign(bytes, bytes + getLengthSid.Get()(group.Sid));
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

  // Builds a new ACL from the entries and returns it as raw bytes, the form that
  // MakeSelfRelativeSecurityDescriptor takes as its dacl.
  Result<std::vector<uint8_t>> SetAclEntries(
      const std::vector<WfpExplicitAccess>& entries) override {
    // Copies of the SIDs, because the trustee field wants a pointer to non-const data and the
    // entries are const. They must live until SetEntriesInAclW has returned.
    std::vector<std::vector<uint8_t>> sids;
    sids.reserve(entries.size());
    // Value initialization zeroes the structures, which leaves the multiple-trustee fields of each
    // Trustee unused.
    std::vector<EXPLICIT_ACCESS_W> access(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const WfpExplicitAccess& e = entries[i];
      sids.push_back(e.trusteeSid);
      access[i].grfAccessPermissions = e.accessPermissions;
      access[i].grfAccessMode = static_cast<ACCESS_MODE>(e.accessMode);
      access[i].grfInheritance = e.inheritance;
      access[i].Trustee.TrusteeForm = static_cast<TRUSTEE_FORM>(e.trusteeForm);
      access[i].Trustee.TrusteeType = static_cast<TRUSTEE_TYPE>(e.trusteeType);
      // The field is typed as a string, but Windows reads it according to TrusteeForm; for
      // TRUSTEE_IS_SID it is the address of the SID.
      access[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids.back().data());
    }
    win32::UniqueLocalMemory<PACL> acl;
    // The null argument is the old ACL: nothing is merged in, and the result comes from these
    // entries alone.
    const DWORD status = setEntriesInAclW.Get()(static_cast<ULONG>(access.size()), access.data(),
                                                nullptr, acl.Put());
    if (status != ERROR_SUCCESS) return Error::FromWindows(status);
    const auto* bytes = reinterpret_cast<const uint8_t*>(acl.Get());
    // AclSize counts the header as well as the entries, so this range is the whole ACL.
    return std::vector<uint8_t>(bytes, bytes + acl.Get()->AclSize);
  }

  // Builds an absolute descriptor, which refers to its ACL by pointer, and converts it to the
  // self-relative form, which uses offsets inside one block. Only that form can be returned as
  // bytes and still be valid after the locals here are gone.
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
    // An empty dacl is passed as a null pointer. To Windows a null DACL is not the same as an ACL
    // that has no entries.
    PACL aclPointer = dacl.empty() ? nullptr : reinterpret_cast<PACL>(aclStorage.data());
    if (!setSecurityDescriptorDacl.Get()(&absolute, daclPresent, aclPointer, daclDefaulted)) {
      return LastError();
    }
    DWORD length = 0;
    // The first call only asks for the length and is expected to fail; a length of zero marks a
    // real error.
    makeSelfRelativeSD.Get()(&absolute, nullptr, &length);
    if (length == 0) return LastError();
    // Rounds up to whole DWORDs to keep the block aligned: 5 bytes would take (5 + 3) / 4 = 2
    // DWORDs. The return below copies length bytes, without the rounding.
    std::vector<DWORD> relative((length + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!makeSelfRelativeSD.Get()(&absolute, relative.data(), &length)) return LastError();
    const auto* bytes = reinterpret_cast<const uint8_t*>(relative.data());
    return std::vector<uint8_t>(bytes, bytes + length);
  }
};

}  // namespace

// The object is created on the first call, which C++ makes thread-safe, and callers share it from
// then on.
Wfp& SystemWfp() {
  static Win32Wfp wfp;
  return wfp;
}

}  // namespace orvel::platform
