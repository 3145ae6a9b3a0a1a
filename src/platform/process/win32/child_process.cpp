// Windows side of the child-process port: the calls themselves.
// windows.h first: its names (CreateProcess, ...) are macros, and the
// port's methods must be renamed the same way here and in the header.
#include <windows.h>

#include "platform/process/child_process.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/native_handles.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_failure.h"

namespace orvel::platform {
namespace {

using win32::FromHandle;
using win32::LastError;
using win32::ToHandle;

// GetEnvironmentStringsW's block, given back with FreeEnvironmentStringsW.
using EnvironmentBlock = win32::UniqueResource<wchar_t*, &::FreeEnvironmentStringsW>;
// An initialised attribute list, deleted before its storage goes.
using AttributeList =
    win32::UniqueResource<LPPROC_THREAD_ATTRIBUTE_LIST, &::DeleteProcThreadAttributeList>;

class Win32ChildProcessApi final : public ChildProcessApi {
 public:
  Result<std::string> GetSystemDirectory() override {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (length == 0) return LastError();
    if (length > MAX_PATH) {
      std::wstring large(length, L'\0');
      const UINT again = ::GetSystemDirectoryW(large.data(), length);
      if (again == 0 || again >= length) return LastError();
      large.resize(again);
      return win32::FromWide(large);
    }
    return win32::FromWide(std::wstring_view(buffer, length));
  }

  Result<NativeHandle> OpenNulDevice() override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return LastError();
    return FromHandle(nul);
  }

  Result<PipeEnds> CreatePipe() override {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    win32::UniqueHandle read;
    win32::UniqueHandle write;
    if (!::CreatePipe(read.Put(), write.Put(), &inherit, 0)) return LastError();
    if (!::SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0)) return LastError();
    return PipeEnds{FromHandle(read.Detach()), FromHandle(write.Detach())};
  }

  Result<std::vector<std::string>> GetEnvironmentStrings() override {
    const EnvironmentBlock block(::GetEnvironmentStringsW());
    if (!block) return LastError();
    std::vector<std::string> entries;
    for (const wchar_t* entry = block.Get(); *entry != L'\0';) {
      const std::wstring_view text(entry);
      entries.push_back(win32::FromWide(text));
      entry += text.size() + 1;
    }
    return entries;
  }

  Result<NativeHandle> CreateProcess(const ChildProcessStart& start) override {
    const std::wstring application = win32::ToWide(start.application);
    std::wstring command_line = win32::ToWide(start.command_line);
    std::wstring environment;
    for (const std::string& entry : start.environment) {
      environment += win32::ToWide(entry);
      environment.push_back(L'\0');
    }
    environment.push_back(L'\0');

    // The child inherits exactly its standard handles, each listed once:
    // nothing else of this process (the shared log's handles, the ring
    // log's file) reaches the command or anything it leaves running.
    std::vector<HANDLE> inherited;
    for (NativeHandle handle : {start.std_input, start.std_output, start.std_error}) {
      HANDLE h = ToHandle(handle);
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) {
        inherited.push_back(h);
      }
    }
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return LastError();
    const AttributeList list_owner(attributes);
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                     nullptr)) {
      return LastError();
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags =
        STARTF_USESTDHANDLES | (start.hide_window ? STARTF_USESHOWWINDOW : 0);
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = ToHandle(start.std_input);
    startup.StartupInfo.hStdOutput = ToHandle(start.std_output);
    startup.StartupInfo.hStdError = ToHandle(start.std_error);
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                          environment.data(), nullptr, &startup.StartupInfo, &info)) {
      return LastError();
    }
    const win32::UniqueHandle thread(info.hThread);
    return FromHandle(info.hProcess);
  }

  Result<size_t> ReadFile(NativeHandle file, std::span<char> buffer) override {
    DWORD read = 0;
    if (!::ReadFile(ToHandle(file), buffer.data(), static_cast<DWORD>(buffer.size()), &read,
                    nullptr)) {
      return LastError();
    }
    return static_cast<size_t>(read);
  }

  void CancelIo(NativeHandle file) override { ::CancelIoEx(ToHandle(file), nullptr); }

  Status WaitForProcess(NativeHandle process) override {
    if (::WaitForSingleObject(ToHandle(process), INFINITE) == WAIT_FAILED) return LastError();
    return Ok();
  }

  Result<uint32_t> GetExitCodeProcess(NativeHandle process) override {
    DWORD code = 0;
    if (!::GetExitCodeProcess(ToHandle(process), &code)) return LastError();
    return static_cast<uint32_t>(code);
  }

  void CloseHandle(NativeHandle handle) override { ::CloseHandle(ToHandle(handle)); }
};

}  // namespace

ChildProcessApi& SystemChildProcessApi() {
  static Win32ChildProcessApi api;
  return api;
}

}  // namespace orvel::platform
