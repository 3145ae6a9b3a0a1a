// What the stand-in system libraries and the simulated system process share:
// the folder through which a test watches and steers them from outside.
//
// The folder is C:\orvel-standin. When it does not exist the stand-ins write
// nothing and read nothing, so a stand-in loaded by accident stays silent.
// In it (each file written to a temporary name, then moved over the old
// one, so a reader never sees half):
//   <library>-system.txt the system process's state of each library's part
//                        (system_process.cpp), rewritten on every change
//   fail.txt             "CALL [CODE]": the first call of CALL in a process
//                        that loads the library exporting it fails with CODE
//                        (decimal or 0x hex), by default kInjectedFailureCode
//   control-<n>.txt      network changes for the system process's IP stack,
//                        taken in order from n = 1
//   crash-<pid>.txt      "crash <library> code=<code> offset=<offset>": a
//                        fault inside a stand-in's own code in that process
//   pipe-<pid>.txt       a call of that process the system process did not
//                        answer in time
//   modules-<pid>.txt    the modules loaded in a process with the stand-in
//                        IP Helper
//   foreign-<pid>.txt    calls into the stand-in IP Helper from Wine's own
//                        libraries (standin_iphlpapi.cpp)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel::standin {

// ERROR_INTERNAL_ERROR: what an injected failure reports unless fail.txt
// names a code.
inline constexpr uint32_t kInjectedFailureCode = 1359;

// "C:\orvel-standin\" when the folder exists, else empty.
std::wstring StateFolder();

// Replaces FOLDER\<name> with `text`; does nothing without the folder.
void WriteStateFile(const std::wstring& name, const std::string& text);

// The contents of FOLDER\<name>, or nothing when there is no such file.
std::optional<std::string> ReadStateFile(const std::wstring& name);

// Renames FOLDER\<from> to FOLDER\<to>, replacing it.
void RenameStateFile(const std::wstring& from, const std::wstring& to);

// The injected failure for `call`: its code the first time this is asked in
// the process for that call, nothing afterwards and for other calls.
std::optional<uint32_t> TakeInjectedFailure(const char* call);

// "<prefix>-<pid>.txt".
std::wstring ProcessStateName(const wchar_t* prefix);

// From now on a fault (access violation and the like) whose address lies
// in `module`, the stand-in `library`, is written to crash-<pid>.txt before
// the process goes on with it as it would have. Call once, at attach.
void WatchForCrashes(void* module, const wchar_t* library);

// Lower-case hexadecimal of `bytes`.
std::string Hex(const uint8_t* bytes, size_t size);

}  // namespace orvel::standin
