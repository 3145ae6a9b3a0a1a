// Our handle values (integers in the ports) as Windows handles and back, and
// the owners of the handle kinds the adapters hold.
#pragma once

#include <windows.h>

#include "platform/files/file_mapping.h"
#include "platform/win32/unique_resource.h"

namespace orvel::platform::win32 {

inline HANDLE ToHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
inline NativeHandle FromHandle(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

// Processes, threads, tokens, events: null when there is none.
using UniqueHandle = UniqueResource<HANDLE, &::CloseHandle>;
// CreateFileW and CreateToolhelp32Snapshot answer INVALID_HANDLE_VALUE.
using UniqueFileHandle = UniqueResource<HANDLE, &::CloseHandle, -1>;
// FindFirstFileExW.
using UniqueFindHandle = UniqueResource<HANDLE, &::FindClose, -1>;
using UniqueRegistryKey = UniqueResource<HKEY, &::RegCloseKey>;
using UniqueServiceHandle = UniqueResource<SC_HANDLE, &::CloseServiceHandle>;
// What the system allocated for the caller to give back with LocalFree.
template <typename T>
using UniqueLocalMemory = UniqueResource<T, &::LocalFree>;

}  // namespace orvel::platform::win32
