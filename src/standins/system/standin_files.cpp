/*
 * Reads and writes small text files in one fixed folder, and reports faults inside one watched
 * module through them. Reading, writing and renaming each ask StateFolder first, so without the
 * folder they end before touching a file. WatchForCrashes fills the shared `watched` record and
 * then registers onException, which formats one line and hands it to WriteStateFile.
 * TakeInjectedFailure gets its order from ReadStateFile and remembers in a process-wide set, under
 * a mutex, which calls have had their failure.
 */
#include "standins/system/standin_files.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

namespace orvel::standin {
namespace {

constexpr wchar_t kFolder[] = L"C:\\orvel-standin\\";

std::mutex failures_mutex;
// Names whose failure has been handed out; an entry stays until the process ends.
std::set<std::string> failures_taken;

// The stand-ins watched for crashes: module base, size, name.
struct watchedModule {
  uintptr_t base;
  uintptr_t size;
  const wchar_t* library;
};
// With size 0 no address passes the range test in onException. There is one record, so a second
// WatchForCrashes replaces the first.
watchedModule watched{0, 0, nullptr};

bool isFault(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_IN_PAGE_ERROR:
      return true;
    default:
      return false;
  }
}

// Only observes: whatever the exception, the search goes on to the other handlers. It also sees
// faults that a later handler would recover from.
LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  const auto address = reinterpret_cast<uintptr_t>(info->ExceptionRecord->ExceptionAddress);
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // The lower bound comes first because the unsigned subtraction would wrap below it. With base
  // 0x10000000 and size 0x5000, address 0x10001234 gives offset 0x1234, while 0x10005000 is just
  // outside.
  if (isFault(code) && address >= watched.base && address - watched.base < watched.size) {
    std::string library;  // an ASCII name
    for (const wchar_t* p = watched.library; *p != 0; ++p) library.push_back(static_cast<char>(*p));
    char text[160];
    std::snprintf(text, sizeof text, "crash %s code=0x%08lx offset=0x%llx\n", library.c_str(),
                  static_cast<unsigned long>(code),
                  static_cast<unsigned long long>(address - watched.base));
    WriteStateFile(ProcessStateName(L"crash"), text);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::wstring StateFolder() {
  const DWORD attributes = GetFileAttributesW(kFolder);
  // A plain file of that name counts as no folder.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  return kFolder;
}

void WriteStateFile(const std::wstring& name, const std::string& text) {
  const std::wstring folder = StateFolder();
  if (folder.empty()) return;
  const std::wstring final_path = folder + name;
  const std::wstring temporary = final_path + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as a failure too: the temporary goes and the previous final file stays as
  // it was.
  if (!ok || written != text.size()) {
    DeleteFileW(temporary.c_str());
    return;
  }
  MoveFileExW(temporary.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::optional<std::string> ReadStateFile(const std::wstring& name) {
  const std::wstring folder = StateFolder();
  if (folder.empty()) return std::nullopt;
  // Sharing write and delete lets another process replace or rename the file while it is being
  // read here.
  HANDLE file = CreateFileW((folder + name).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  return text;
}

void RenameStateFile(const std::wstring& from, const std::wstring& to) {
  const std::wstring folder = StateFolder();
  if (folder.empty()) return;
  MoveFileExW((folder + from).c_str(), (folder + to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The file is read again on each call, so a test can change it while the process runs. "X 0x5"
// gives 5 for call X, "X" alone gives 1359.
std::optional<uint32_t> TakeInjectedFailure(const char* call) {
  const std::optional<std::string> text = ReadStateFile(L"fail.txt");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string name;
  std::string code;
  in >> name >> code;
  if (name != call) return std::nullopt;
  std::lock_guard lock(failures_mutex);
  // The insertion is both test and mark, so of two threads making the same call only one gets the
  // failure.
  if (!failures_taken.insert(name).second) return std::nullopt;
  if (code.empty()) return kInjectedFailureCode;
  return static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 0));
}

void WatchForCrashes(void* module, const wchar_t* library) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  // Filled in before the handler is registered, so the handler finds the range in place. The size
  // comes from the module's own PE header, which must be mapped at `module`.
  watched = watchedModule{base, nt->OptionalHeader.SizeOfImage, library};
  AddVectoredExceptionHandler(1, onException);
}

std::wstring ProcessStateName(const wchar_t* prefix) {
  return std::wstring(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first: 0x3f becomes "3f".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

}  // namespace orvel::standin
