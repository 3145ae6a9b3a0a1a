/*
 * Keeps track of client processes, carries change notifications to them and undoes what they held
 * once they end. Deliver sends a message over the pipe that KeepChannel stored, then serves cancel
 * requests until the client answers with something else or the pipe fails. ReapEndedClients polls
 * the process handles and passes each ended pid to CleanUpAfter. The pid-to-pipe map has its own
 * lock and the shared state has `s.mutex`; the code here holds neither during pipe traffic or a
 * CancelMibChangeNotify2 call.
 */
#include "standins/system/system_clients.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "standins/system/system_pipe.h"

namespace orvel::standin {

void Log(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe or file is buffered in blocks; flushing makes the line visible at once.
  std::fflush(stdout);
}

uint32_t CodeOf(const orvel::Status& status) {
  if (status.ok()) return 0;
  // An error that carries no Windows code still has to differ from 0, which callers take as
  // success.
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}

// Makes sure a client is known; `s.mutex` held.
ClientProcess& ClientOf(SystemState& s, uint32_t pid) {
  auto it = s.clients.find(pid);
  if (it != s.clients.end()) return it->second;
  standin::ClientProcess& client = s.clients[pid];
  // SYNCHRONIZE is what the wait in ReapEndedClients needs. If the open fails the handle is null,
  // and that loop passes the client over.
  client.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  return client;
}

namespace {

// Notification channels by pid. Apart from the state's lock: a delivery
// waits for the client's callback, which may call in here again.
std::mutex channels_mutex;
std::map<uint32_t, HANDLE> channels;

}  // namespace

void KeepChannel(uint32_t pid, HANDLE pipe) {
  std::lock_guard lock(channels_mutex);
  // CleanUpAfter takes the handle out of the map again and closes it.
  channels[pid] = pipe;
}

void Deliver(SystemState& s, uint32_t pid, const standin::NotificationMessage& message) {
  HANDLE pipe = nullptr;
  {
    std::lock_guard lock(channels_mutex);
    auto it = channels.find(pid);
    if (it == channels.end()) return;
    // Copied out so that the lock is free during the exchange; a slow client then holds up neither
    // KeepChannel nor deliveries to other clients.
    pipe = it->second;
  }
  MessageWriter out;
  out(message);
  if (!standin::WriteMessage(pipe, out.Bytes(), standin::kSystemCallBoundMs)) return;
  // The callback is still running after a cancel from inside it, so each cancel is answered with
  // its code and the next reply awaited. A callback that cancels once gives kCancelInside, a code
  // back, then kReturned, which ends the loop.
  for (;;) {
    auto reply = standin::ReadMessage(pipe, standin::kSystemCallBoundMs);
    if (!reply) return;
    MessageReader in(*reply);
    standin::NotificationReply what{};
    in(what);
    if (what != standin::NotificationReply::kCancelInside) return;
    uint64_t handle = 0;
    in(handle);
    if (s.stack.InsideCallback(handle)) {
      std::lock_guard lock(s.mutex);
      s.program_faults.push_back(
          "CancelMibChangeNotify2 called from inside a callback of the "
          "registration it cancels (on Windows it never returns)");
    }
    const uint32_t code = CodeOf(s.stack.CancelMibChangeNotify2(handle));
    {
      std::lock_guard lock(s.mutex);
      // Once cancelled, the handle leaves every client's set, so CleanUpAfter does not cancel it a
      // second time. After a failed cancel it stays listed for that cleanup.
      if (code == 0) {
        s.registrations.erase(handle);
        for (auto& [p, client] : s.clients) client.registrations.erase(handle);
      }
      s.calls[standin::Library::kIpHelper].push_back("CancelMibChangeNotify2 " +
                                                     std::to_string(code));
      standin::PublishState(s, standin::Library::kIpHelper);
    }
    MessageWriter answer;
    answer(code);
    if (!standin::WriteMessage(pipe, answer.Bytes(), standin::kSystemCallBoundMs)) return;
  }
}

// Takes the client out of the map before anything else, so a repeated call for the same pid finds
// nothing and returns. The rest works on the copy.
void CleanUpAfter(SystemState& s, uint32_t pid) {
  standin::ClientProcess client;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.clients.find(pid);
    if (it == s.clients.end()) return;
    client = it->second;
    s.ended[pid] = client.counters;
    s.clients.erase(it);
  }
  // No new deliveries to it; one running ends as the process's end of the
  // pipe is gone, and the cancels below wait for it before the handle is
  // closed.
  HANDLE channel = nullptr;
  {
    std::lock_guard lock(channels_mutex);
    auto it = channels.find(pid);
    if (it != channels.end()) {
      channel = it->second;
      channels.erase(it);
    }
  }
  std::ostringstream what;
  what << pid;
  // Its registrations end; no lock held, a delivery may be finishing.
  for (uintptr_t handle : client.registrations) (void)s.stack.CancelMibChangeNotify2(handle);
  if (channel != nullptr) CloseHandle(channel);
  if (!client.registrations.empty()) {
    what << "; " << client.registrations.size() << " notification registration(s) cancelled";
  }
  // Held to the end, so the removals, the summary line and the published state belong together.
  std::lock_guard lock(s.mutex);
  for (uintptr_t handle : client.registrations) s.registrations.erase(handle);
  for (uint64_t session : client.sessions) {
    // The session record and the three totals are taken before the close, since the report gives
    // differences: 12 filters before and 9 after read as "3 filter(s)".
    const auto record = s.engine.SessionOf(EngineOf(session));
    const size_t filters = s.engine.FilterEntries().size();
    const size_t providers = s.engine.Providers().size();
    const size_t sublayers = s.engine.Sublayers().size();
    (void)s.engine.EngineClose(EngineOf(session));
    what << "; engine session " << session
         << ((record && (record->flags & 1) != 0) ? " (dynamic)" : " (static)")
         << " closed: " << filters - s.engine.FilterEntries().size() << " filter(s), "
         << providers - s.engine.Providers().size() << " provider(s), "
         << sublayers - s.engine.Sublayers().size() << " sublayer(s) deleted";
    s.session_owners.erase(session);
  }
  for (uint64_t luid : client.adapters) {
    // The row, counts and GUID are all looked up by LUID, so they are gathered before
    // RemoveInterface takes the interface away.
    const auto row = s.stack.Interface(luid);
    size_t addresses = 0, routes = 0;
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      addresses += s.stack.Addresses(luid, family).size();
      routes += s.stack.Routes(luid, family).size();
    }
    std::string kept;
    if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
      kept = standin::GuidText(*g);
      // Remembers the GUID under its text form after the adapter is gone; if the conversion fails,
      // nothing is remembered and the text stays empty.
      s.gone_adapters[kept] = *g;
    }
    s.stack.RemoveInterface(luid);
    s.adapter_owners.erase(luid);
    what << "; adapter " << (row ? row->alias : "?") << " removed with its IP interfaces, "
         << addresses << " address(es), " << routes << " route(s); DNS settings of " << kept
         << " kept";
  }
  s.cleanups.push_back(what.str());
  Log("client process " + what.str());
  standin::PublishState(s);
}

// Never returns, so it needs a thread of its own. An ended client is noticed at the next pass,
// after a pause of 100 ms.
void ReapEndedClients(SystemState& s) {
  for (;;) {
    std::vector<uint32_t> ended;
    {
      std::lock_guard lock(s.mutex);
      for (const auto& [pid, client] : s.clients) {
        // A zero timeout only asks whether the process has ended, so the lock is not held for a
        // wait.
        if (client.process != nullptr && WaitForSingleObject(client.process, 0) == WAIT_OBJECT_0) {
          ended.push_back(pid);
        }
      }
    }
    // Done after the scan because CleanUpAfter takes `s.mutex` itself and erases from the map the
    // scan walks.
    for (uint32_t pid : ended) CleanUpAfter(s, pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace orvel::standin
