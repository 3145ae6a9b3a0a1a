// Windows side of the thread-stack port. Each thread other than the caller
// is suspended only while its frames are collected into a fixed array, so
// as little as possible runs while it may hold a lock (the heap's, say);
// naming the frames, which allocates, comes after it resumes.
#include "platform/process/thread_stacks.h"

#include <windows.h>
// windows.h first: dbghelp.h and tlhelp32.h need its types.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/format.h"
#include "platform/win32/native_handles.h"
#include "platform/win32/system_function.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform {
namespace {

// The dbghelp functions are looked up by name and tested with Exists() before use, so a dump
// degrades instead of failing: without StackWalk64 threads have no frames, without SymFromAddr a
// frame shows just its module and offset.
win32::SystemFunction<decltype(&::SymInitializeW)> sym_initialize{L"dbghelp.dll", "SymInitializeW"};
win32::SystemFunction<decltype(&::StackWalk64)> stack_walk{L"dbghelp.dll", "StackWalk64"};
win32::SystemFunction<decltype(&::SymFunctionTableAccess64)> function_table_access{
    L"dbghelp.dll", "SymFunctionTableAccess64"};
win32::SystemFunction<decltype(&::SymGetModuleBase64)> get_module_base{L"dbghelp.dll",
                                                                       "SymGetModuleBase64"};
win32::SystemFunction<decltype(&::SymFromAddr)> sym_from_addr{L"dbghelp.dll", "SymFromAddr"};

// A fixed limit lets the walk store addresses without touching the heap. On a deeper stack the
// innermost 64 frames are kept and the outer ones are dropped.
constexpr int kMaxFrames = 64;

// The addresses are left uninitialized; the first `count` entries are the valid ones.
struct Frames {
  DWORD64 address[kMaxFrames];
  int count = 0;
};

// Walks one thread from `context`; no allocation of our own.
void walk(HANDLE thread, CONTEXT context, Frames& frames) {
  if (!stack_walk.Exists()) return;
  STACKFRAME64 frame{};
  // The walk starts from the x64 instruction, frame and stack pointers, which match the AMD64
  // machine type passed below; another architecture would need its own registers and type here.
  frame.AddrPC.Offset = context.Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context.Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context.Rsp;
  frame.AddrStack.Mode = AddrModeFlat;
  // The two callbacks are passed together or not at all; StackWalk64 accepts null for them.
  const bool tables = function_table_access.Exists() && get_module_base.Exists();
  // The limit is tested first, so a full array ends the loop before another step is taken.
  // StackWalk64 advances `frame` and `context` in place, which is why `context` comes in by value.
  // A zero program counter marks the end of the stack.
  while (frames.count < kMaxFrames &&
         stack_walk.Get()(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), thread, &frame, &context,
                          nullptr, tables ? function_table_access.Get() : nullptr,
                          tables ? get_module_base.Get() : nullptr, nullptr) &&
         frame.AddrPC.Offset != 0) {
    frames.address[frames.count++] = frame.AddrPC.Offset;
  }
}

// Turns an address into module, offset and, where known, symbol. With app.exe loaded at
// 0x7ff600000000, address 0x7ff600001a2b gives "app.exe+0x1a2b", followed by the symbol's name and
// the distance from its start. An address outside any module keeps base 0 and prints as "?+0x" and
// the whole address.
std::string frameText(DWORD64 address) {
  std::string module = "?";
  DWORD64 base = 0;
  HMODULE handle = nullptr;
  // FROM_ADDRESS makes the second argument an address instead of a name, hence the cast.
  // UNCHANGED_REFCOUNT takes no reference on the module, so there is nothing to free afterwards.
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(address), &handle)) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(handle, path, MAX_PATH);
    std::wstring_view name(path, length);
    if (const size_t slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
      name.remove_prefix(slash + 1);
    }
    module = win32::FromWide(name);
    base = reinterpret_cast<DWORD64>(handle);
  }
  std::string text = Sprintf("%s+0x%x", module, address - base);
  if (sym_from_addr.Exists()) {
    // SYMBOL_INFO ends in the first character of the name, and the rest of the name runs on past
    // the struct. The extra bytes hold it, while SizeOfStruct must state the bare struct's size.
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 255;
    DWORD64 displacement = 0;
    if (sym_from_addr.Get()(GetCurrentProcess(), address, &displacement, symbol)) {
      text += Sprintf(" %s+0x%x", std::string_view(symbol->Name, symbol->NameLen), displacement);
    }
  }
  return text;
}

class Win32ThreadStacks final : public ThreadStacks {
 public:
  std::string DumpAllThreads() override {
    // The symbol handler is set up once per process handle, at the first dump. TRUE makes it load
    // the modules already in the process.
    std::call_once(symbols_, [] {
      if (sym_initialize.Exists()) sym_initialize.Get()(GetCurrentProcess(), nullptr, TRUE);
    });
    std::vector<DWORD> threads;
    // A thread snapshot covers the whole system whatever process id is passed, so the loop below
    // filters by owner. Without a snapshot the list stays empty, and so does the dump.
    const win32::UniqueFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (snapshot) {
      THREADENTRY32 entry{};
      // Thread32First fails unless dwSize is set beforehand.
      entry.dwSize = sizeof entry;
      for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
           more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
          threads.push_back(entry.th32ThreadID);
        }
      }
    }
    std::string dump;
    for (DWORD id : threads) {
      Frames frames;
      // A thread that suspended itself could not go on to resume itself, so the caller's registers
      // are captured in place and its trace begins in this method.
      if (id == GetCurrentThreadId()) {
        CONTEXT context{};
        RtlCaptureContext(&context);
        walk(GetCurrentThread(), context, frames);
      } else if (const win32::UniqueHandle thread(OpenThread(
                     THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                     id));
                 thread) {
        // Resume only follows a suspension that succeeded; otherwise it could undo one made by
        // someone else. Nothing between the two may return early, or the thread would stay
        // stopped.
        if (SuspendThread(thread.Get()) != static_cast<DWORD>(-1)) {
          CONTEXT context{};
          // ContextFlags selects what GetThreadContext fills in; CONTEXT_FULL includes the Rip,
          // Rsp and Rbp that walk needs.
          context.ContextFlags = CONTEXT_FULL;
          if (GetThreadContext(thread.Get(), &context)) walk(thread.Get(), context, frames);
          ResumeThread(thread.Get());
        }
      }
      // A thread that ended after the snapshot, or could not be opened or suspended, still gets
      // its heading, with no frames under it.
      dump += Sprintf("thread %d:\n", id);
      for (int i = 0; i < frames.count; ++i) {
        dump += "\t" + frameText(frames.address[i]) + "\n";
      }
      dump += "\n";
    }
    return dump;
  }

 private:
  std::once_flag symbols_;
};

}  // namespace

ThreadStacks& SystemThreadStacks() {
  static Win32ThreadStacks stacks;
  return stacks;
}

}  // namespace orvel::platform
