// Our declarations of the wireguard.dll exports we call, written from the
// calls' documented arguments and results. Shared by the library adapter and
// by the stand-in library the Windows tests load.
#pragma once

#include <windows.h>

namespace orvel::platform::win32::wireguard_abi {

using AdapterHandle = void*;

// The library's log sink: level, time stamp (100 ns units since 1601),
// message. Returns 0.
using LoggerCallback = DWORD(CALLBACK*)(int level, DWORD64 timestamp, const wchar_t* message);

using CreateAdapterFn = AdapterHandle(WINAPI*)(const wchar_t* name, const wchar_t* tunnel_type,
                                               const GUID* requested_guid);
using CloseAdapterFn = void(WINAPI*)(AdapterHandle adapter);
// The LUID is the 64-bit NET_LUID value.
using GetAdapterLUIDFn = void(WINAPI*)(AdapterHandle adapter, DWORD64* luid);
using GetRunningDriverVersionFn = DWORD(WINAPI*)();
using SetLoggerFn = void(WINAPI*)(LoggerCallback callback);
using SetAdapterLoggingFn = BOOL(WINAPI*)(AdapterHandle adapter, int log_state);
using SetConfigurationFn = BOOL(WINAPI*)(AdapterHandle adapter, const void* image, DWORD bytes);
using SetAdapterStateFn = BOOL(WINAPI*)(AdapterHandle adapter, int state);
using GetAdapterStateFn = BOOL(WINAPI*)(AdapterHandle adapter, int* state);

}  // namespace orvel::platform::win32::wireguard_abi
