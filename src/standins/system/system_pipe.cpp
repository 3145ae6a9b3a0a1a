/*
 * Carries length-prefixed messages over overlapped pipe handles and builds request and reply calls
 * on them. A call takes an idle connection from a process-wide pool or opens a new one, writes
 * header and arguments as one message, reads the reply, and gives the connection back only after a
 * whole reply. Notification channels are opened the same way but never enter the pool. The pool's
 * mutex is held only while a handle moves in or out, not during pipe I/O, so calls can overlap.
 */
#include "standins/system/system_pipe.h"

#include <mutex>
#include <string>

#include "standins/system/standin_files.h"

namespace orvel::standin {
namespace {

// Moves `size` bytes; `deadline` is a GetTickCount value, or nothing to
// wait as long as it takes.
bool transfer(HANDLE pipe, uint8_t* data, DWORD size, bool writing, std::optional<DWORD> deadline) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  bool ok = true;
  DWORD at = 0;
  while (ok && at < size) {
    DWORD left = INFINITE;
    if (deadline) {
      const DWORD now = GetTickCount();
      // The signed difference survives the tick counter's wrap: with the deadline at 0x10 and now
      // at 0xFFFFFFF0, 32 ms are left. Once the deadline has passed it is negative, and the wait
      // becomes a mere poll.
      left = static_cast<int32_t>(*deadline - now) > 0 ? *deadline - now : 0;
    }
    OVERLAPPED io{};
    io.hEvent = event;
    ResetEvent(event);
    DWORD done = 0;
    const BOOL started = writing ? WriteFile(pipe, data + at, size - at, &done, &io)
                                 : ReadFile(pipe, data + at, size - at, &done, &io);
    // A byte pipe may give fewer bytes than asked; take what came.
    if (!started && GetLastError() != ERROR_IO_PENDING) {
      ok = false;
      break;
    }
    if (!started && WaitForSingleObject(event, left) != WAIT_OBJECT_0) {
      CancelIo(pipe);
      // Cancelling only asks for the end. The system may still use `io` and the caller's buffer
      // until the operation completes, so this waits before they go out of scope.
      GetOverlappedResult(pipe, &io, &done, TRUE);
      ok = false;
      break;
    }
    // Also fetches the byte count of an operation that finished at once. Zero bytes would mean no
    // progress, and the loop could spin.
    if (!GetOverlappedResult(pipe, &io, &done, FALSE) || done == 0) {
      ok = false;
      break;
    }
    at += done;
  }
  CloseHandle(event);
  return ok;
}

std::optional<DWORD> deadlineOf(DWORD bound_ms) {
  // Added to the tick count, INFINITE (0xFFFFFFFF) would wrap to one tick before now, a deadline
  // already past.
  if (bound_ms == INFINITE) return std::nullopt;
  return GetTickCount() + bound_ms;
}

// Holds only connections no call is using; a handle taken out belongs to that call until it is put
// back or closed.
struct Pool {
  std::mutex mutex;
  std::vector<HANDLE> idle;
};

Pool& pool() {
  // Never destroyed: the connections end with the process.
  static Pool* p = new Pool;
  return *p;
}

void recordNoAnswer(SystemCall call) {
  WriteStateFile(ProcessStateName(L"pipe"), std::string("no answer from the system process to ") +
                                                SystemCallName(call) + " within " +
                                                std::to_string(kSystemCallBoundMs) + " ms\n");
}

}  // namespace

bool WriteMessage(HANDLE pipe, const std::vector<uint8_t>& bytes, DWORD bound_ms) {
  const std::optional<DWORD> deadline = deadlineOf(bound_ms);
  std::vector<uint8_t> framed;
  MessageWriter length;
  length(static_cast<uint32_t>(bytes.size()));
  framed = length.Bytes();
  // Length and body go out in one transfer under one deadline. A 300-byte body is preceded by 2C
  // 01 00 00.
  framed.insert(framed.end(), bytes.begin(), bytes.end());
  return transfer(pipe, framed.data(), static_cast<DWORD>(framed.size()), true, deadline);
}

// One deadline covers length and body together. A length of zero gives an empty vector, which is a
// message, unlike nullopt.
std::optional<std::vector<uint8_t>> ReadMessage(HANDLE pipe, DWORD bound_ms) {
  const std::optional<DWORD> deadline = deadlineOf(bound_ms);
  std::vector<uint8_t> head(4);
  if (!transfer(pipe, head.data(), 4, false, deadline)) return std::nullopt;
  uint32_t size = 0;
  MessageReader in(head);
  in(size);
  // A message is a few kilobytes at most; anything near this is garbage.
  if (size > (64u << 20)) return std::nullopt;
  std::vector<uint8_t> body(size);
  if (size > 0 && !transfer(pipe, body.data(), size, false, deadline)) return std::nullopt;
  return body;
}

HANDLE ConnectToSystem(DWORD bound_ms) {
  const DWORD deadline = GetTickCount() + bound_ms;
  for (;;) {
    HANDLE pipe = CreateFileW(kSystemPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) return pipe;
    // Every instance busy: wait for one; no pipe at all: the process is gone.
    const DWORD now = GetTickCount();
    if (GetLastError() != ERROR_PIPE_BUSY || static_cast<int32_t>(deadline - now) <= 0) {
      return INVALID_HANDLE_VALUE;
    }
    // The result is not needed: another client may take the freed instance first, so only the next
    // open decides. The check above keeps the timeout above zero, which would select the pipe's
    // default wait.
    WaitNamedPipeW(kSystemPipeName, deadline - now);
  }
}

std::optional<std::vector<uint8_t>> CallSystem(const RequestHeader& header,
                                               const MessageWriter& arguments) {
  const DWORD deadline = GetTickCount() + kSystemCallBoundMs;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  {
    std::lock_guard lock(pool().mutex);
    if (!pool().idle.empty()) {
      pipe = pool().idle.back();
      pool().idle.pop_back();
    }
  }
  if (pipe == INVALID_HANDLE_VALUE) {
    pipe = ConnectToSystem(kSystemCallBoundMs);
    if (pipe == INVALID_HANDLE_VALUE) {
      recordNoAnswer(header.call);
      return std::nullopt;
    }
  }
  MessageWriter request;
  request(header);
  std::vector<uint8_t> bytes = request.Bytes();
  bytes.insert(bytes.end(), arguments.Bytes().begin(), arguments.Bytes().end());
  std::optional<std::vector<uint8_t>> reply;
  if (WriteMessage(pipe, bytes, kSystemCallBoundMs)) {
    const DWORD now = GetTickCount();
    // The reply gets what connecting and writing left over: after 4000 ms, 11000 of the 15000
    // remain.
    const DWORD left = static_cast<int32_t>(deadline - now) > 0 ? deadline - now : 0;
    reply = ReadMessage(pipe, left);
  }
  if (!reply) {
    // A connection whose reply may still come is never used again.
    CloseHandle(pipe);
    recordNoAnswer(header.call);
    return std::nullopt;
  }
  // The whole reply has been read, so the next call on this connection starts at a message
  // boundary.
  std::lock_guard lock(pool().mutex);
  pool().idle.push_back(pipe);
  return reply;
}

HANDLE OpenChannel(const RequestHeader& header) {
  const DWORD deadline = GetTickCount() + kSystemCallBoundMs;
  HANDLE pipe = ConnectToSystem(kSystemCallBoundMs);
  if (pipe != INVALID_HANDLE_VALUE) {
    MessageWriter request;
    request(header);
    if (WriteMessage(pipe, request.Bytes(), kSystemCallBoundMs)) {
      const DWORD now = GetTickCount();
      const DWORD left = static_cast<int32_t>(deadline - now) > 0 ? deadline - now : 0;
      const std::optional<std::vector<uint8_t>> reply = ReadMessage(pipe, left);
      // Starts as a failure, so that a missing reply closes the pipe below.
      uint32_t code = 1;
      if (reply) {
        MessageReader in(*reply);
        in(code);
      }
      if (code == 0) return pipe;
    }
    CloseHandle(pipe);
  }
  recordNoAnswer(header.call);
  return INVALID_HANDLE_VALUE;
}

}  // namespace orvel::standin
