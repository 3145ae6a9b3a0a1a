#include "standins/system/system_client.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <thread>

#include "standins/system/system_pipe.h"

namespace orvel::standin {
namespace {

std::u16string programDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string text(path, path + (length < MAX_PATH ? length : 0));
  const size_t slash = text.find_last_of(u'\\');
  return slash == std::u16string::npos ? text : text.substr(0, slash);
}

SystemReply replyOf(const std::optional<std::vector<uint8_t>>& bytes) {
  SystemReply reply;
  if (!bytes || bytes->size() < 4) {
    reply.code = kSystemUnavailable;
    return reply;
  }
  MessageReader in(*bytes);
  in(reply.code);
  reply.payload.assign(bytes->begin() + 4, bytes->end());
  return reply;
}

RequestHeader headerOf(Library library, SystemCall call, LibraryCounters counters) {
  return RequestHeader{call, static_cast<uint32_t>(GetCurrentProcessId()), library,
                       counters.outstanding, counters.wrong_frees};
}

void introduce() {
  static std::once_flag once;
  std::call_once(once, [] {
    MessageWriter hello;
    hello(programDirectory());
    CallSystem(headerOf(Library::kIpHelper, SystemCall::kHello, {}), hello);
  });
}

// Notification handlers by cookie, and the thread that runs them. Never
// destroyed: the thread ends with the process.
struct Notifications {
  std::mutex mutex;
  std::map<uint32_t, NotificationHandler> handlers;
  uint32_t next_cookie = 1;
  HANDLE pipe = INVALID_HANDLE_VALUE;
};

Notifications& notifications() {
  static Notifications* n = new Notifications;
  return *n;
}

// The cookie of the callback this thread is running, 0 outside one.
thread_local uint32_t running_cookie = 0;

void notificationLoop(HANDLE pipe) {
  Notifications& n = notifications();
  for (;;) {
    // The system process sends when something changes; a quiet network is
    // no reason to give up on it.
    std::optional<std::vector<uint8_t>> bytes = ReadMessage(pipe, INFINITE);
    if (!bytes) return;  // the system process is gone
    NotificationMessage message;
    MessageReader in(*bytes);
    if (!in(message) || !in.Complete()) return;
    NotificationHandler handler;
    {
      std::lock_guard lock(n.mutex);
      auto it = n.handlers.find(message.cookie);
      if (it != n.handlers.end()) handler = it->second;
    }
    if (handler) {
      running_cookie = message.cookie;
      handler(message);
      running_cookie = 0;
    }
    MessageWriter returned;
    returned(NotificationReply::kReturned);
    if (!WriteMessage(pipe, returned.Bytes(), kSystemCallBoundMs)) return;
  }
}

// Opens the notification channel once; `n.mutex` held. The system process
// answers only once it knows the channel as this process's, so a change
// after any registration that follows has somewhere to go. False when it
// did not answer.
bool startNotifications(Notifications& n) {
  if (n.pipe != INVALID_HANDLE_VALUE) return true;
  HANDLE pipe = OpenChannel(headerOf(Library::kIpHelper, SystemCall::kNotifications, {}));
  if (pipe == INVALID_HANDLE_VALUE) return false;
  n.pipe = pipe;
  // Never joined: it ends with the process.
  std::thread([pipe] { notificationLoop(pipe); }).detach();
  return true;
}

}  // namespace

SystemReply CallSystemProcess(Library library, SystemCall call, const MessageWriter& arguments,
                              LibraryCounters counters) {
  introduce();
  return replyOf(CallSystem(headerOf(library, call, counters), arguments));
}

void NoteCall(Library library, const char* name, uint32_t code, LibraryCounters counters) {
  MessageWriter note;
  note(std::string(name), code);
  CallSystemProcess(library, SystemCall::kNote, note, counters);
}

void UpdateCounters(Library library, LibraryCounters counters) {
  CallSystemProcess(library, SystemCall::kCounters, MessageWriter{}, counters);
}

std::optional<uint32_t> AddNotificationHandler(NotificationHandler handler) {
  introduce();
  Notifications& n = notifications();
  std::lock_guard lock(n.mutex);
  if (!startNotifications(n)) return std::nullopt;
  const uint32_t cookie = n.next_cookie++;
  n.handlers[cookie] = std::move(handler);
  return cookie;
}

void RemoveNotificationHandler(uint32_t cookie) {
  Notifications& n = notifications();
  std::lock_guard lock(n.mutex);
  n.handlers.erase(cookie);
}

std::optional<uint32_t> CancelFromInsideCallback(uint64_t handle, uint32_t cookie) {
  if (running_cookie == 0 || running_cookie != cookie) return std::nullopt;
  Notifications& n = notifications();
  // This thread is the only one that uses the channel, and it is inside the
  // callback the system process is waiting for.
  MessageWriter request;
  request(NotificationReply::kCancelInside, handle);
  if (!WriteMessage(n.pipe, request.Bytes(), kSystemCallBoundMs)) return kSystemUnavailable;
  std::optional<std::vector<uint8_t>> reply = ReadMessage(n.pipe, kSystemCallBoundMs);
  if (!reply || reply->size() < 4) return kSystemUnavailable;
  uint32_t code = 0;
  MessageReader in(*reply);
  in(code);
  return code;
}

}  // namespace orvel::standin
