/*
 * Finds this process's parent and the reason its service was started, through system functions
 * looked up by library and name. ParentProcess gets the parent's id from the process's own basic
 * information, then walks a snapshot of the running processes to find its session and image name.
 * QueryServiceStartReason instead needs the status handle obtained when the control handler was
 * registered. The query object holds no state of its own.
 */
#include "platform/service/service_query.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "platform/buffer_tries.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using NtQueryInformationProcessFn = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG,
                                                     PULONG);
using NtQuerySystemInformationFn = NTSTATUS(NTAPI*)(SYSTEM_INFORMATION_CLASS, PVOID, ULONG, PULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);
using QueryServiceDynamicInformationFn = BOOL(WINAPI*)(SERVICE_STATUS_HANDLE, DWORD, PVOID*);

// NTSTATUS is signed, so the cast makes this value negative and it counts as a failure in the
// status < 0 checks.
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004);

win32::SystemFunction<RtlNtStatusToDosErrorFn> rtl_nt_status_to_dos_error{L"ntdll.dll",
                                                                          "RtlNtStatusToDosError"};
win32::SystemFunction<NtQueryInformationProcessFn> nt_query_information_process{
    L"ntdll.dll", "NtQueryInformationProcess"};
win32::SystemFunction<NtQuerySystemInformationFn> nt_query_system_information{
    L"ntdll.dll", "NtQuerySystemInformation"};
// Not declared by the MinGW headers; Windows 8 and later have it.
win32::SystemFunction<QueryServiceDynamicInformationFn> query_service_dynamic_information{
    L"advapi32.dll", "QueryServiceDynamicInformation"};

// The Nt functions return their status directly instead of setting the last error. Translating it
// gives callers Windows codes from both queries.
Error ntStatusError(NTSTATUS status) {
  return Error::FromWindows(rtl_nt_status_to_dos_error.Get()(status));
}

class Win32ServiceQuery final : public ServiceQuery {
 public:
  Result<std::optional<ParentProcessInfo>> ParentProcess() override {
    const auto query_process = nt_query_information_process.Get();
    const auto query_system = nt_query_system_information.Get();

    PROCESS_BASIC_INFORMATION own{};
    ULONG size = sizeof own;
    NTSTATUS status =
        query_process(GetCurrentProcess(), ProcessBasicInformation, &own, size, &size);
    if (status < 0) return ntStatusError(status);
    // Windows keeps this id after the parent has exited, so the process list may hold no match for
    // it.
    const auto parent_id = static_cast<ULONG_PTR>(own.InheritedFromUniqueProcessId);

    // The process list grows between calls, so retry with the size the
    // system asks for, and some room to spare, until it fits.
    std::vector<uint64_t> buffer((sizeof(SYSTEM_PROCESS_INFORMATION) + sizeof(void*)) * 1024 /
                                 sizeof(uint64_t));
    // Zero marks the first try, which uses the buffer as allocated. Later tries convert the
    // reported bytes to 8-byte elements and add 1024: 800,000 bytes become 101,024 elements, or
    // 808,192 bytes.
    ULONG needed = 0;
    status = RetryWhileTooSmall(kBufferTries, kStatusInfoLengthMismatch, [&] {
      if (needed != 0) buffer.resize(needed / sizeof(uint64_t) + 1024);
      return query_system(SystemProcessInformation, buffer.data(),
                          static_cast<ULONG>(buffer.size() * sizeof(uint64_t)), &needed);
    });
    if (status < 0) return ntStatusError(status);
    auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    // Entries vary in length, and each gives the byte distance to the next from its own start.
    // Distances of 400 and then 300 put the third entry at byte 700.
    for (size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(bytes + offset);
      if (reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId) == parent_id) {
        ParentProcessInfo info;
        info.session_id = entry->SessionId;
        // ImageName.Length counts bytes and the text need not end in a null, so the length is
        // passed explicitly: "services.exe" has 24 bytes, hence 12 characters. The conversion
        // copies it out of buffer.
        info.image_name = win32::FromWide(
            std::wstring_view(entry->ImageName.Buffer, entry->ImageName.Length / sizeof(wchar_t)));
        return std::optional<ParentProcessInfo>(std::move(info));
      }
      // A distance of zero marks the last entry; without this check the loop would read that entry
      // forever.
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
    // Not finding the parent is a success without a value, so callers can tell it from a failed
    // query.
    return std::optional<ParentProcessInfo>();
  }

  Result<uint32_t> QueryServiceStartReason(uintptr_t status_handle) override {
    const auto query = query_service_dynamic_information.Get();
    // The information is a SERVICE_START_REASON (one DWORD) that the system
    // allocated; it must be freed with LocalFree.
    win32::UniqueLocalMemory<void*> info;
    if (!query(reinterpret_cast<SERVICE_STATUS_HANDLE>(status_handle),
               kServiceDynamicInformationStartReason, info.Put())) {
      return win32::LastError();
    }
    // The value is copied out here because info releases the memory when the function returns.
    return static_cast<uint32_t>(*static_cast<const DWORD*>(info.Get()));
  }
};

}  // namespace

ServiceQuery& SystemServiceQuery() {
  static Win32ServiceQuery query;
  return query;
}

}  // namespace orvel::platform
