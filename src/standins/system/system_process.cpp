// orvel_system.exe: the simulated system process of a Wine prefix, for the
// Wine runs of the real program only (never shipped). It holds what lives
// outside a program on Windows: the IP stack, the filtering engine and the
// driver's adapters. The stand-in iphlpapi.dll and fwpuclnt.dll read the
// program's Windows structures and send each call here over the pipe
// (system_pipe.h, system_messages.h); change notifications go back to a
// thread of the stand-in in the program's process.
//
// When a client process ends (its process handle is signalled), the
// system does what Windows does: it closes that process's engine sessions
// (a dynamic session's objects go with it), removes the adapters it
// created with their IP interfaces, addresses and routes (notified to the
// other clients), and keeps the DNS settings stored for each adapter's GUID
// and everything else. Each clean-up is logged on standard output and in
// the state file with the process id and what went.
//
// It runs until its standard input ends. State files in the stand-ins'
// folder (standin_files.h), rewritten on every change:
//   iphlpapi-system.txt  pid <client pid> (each live client), call <name>
//                        <result>, interface, ipinterface, address, route,
//                        dns, dns-kept <guid> <v4|v6> servers=.. search=..
//                        (an adapter's DNS settings kept after it went),
//                        registration, tables, wrong-frees, applied,
//                        program-fault, cleanup <pid> <what>, ended <pid>
//                        tables=<n> wrong-frees=<n> (what an ended client
//                        had not given back), report <line>
//   fwpuclnt-system.txt  pid, call, session, provider, sublayer, filter,
//                        condition, allocations, wrong-frees, ended <pid>
//                        allocations=<n> wrong-frees=<n>, report
//   wireguard-system.txt report <line> (the driver's adapters)
// Network changes from outside: control-<n>.txt as the stand-in IP Helper
// took them before (simulation::ApplyNetworkChange), renamed to .done.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/utf.h"
#include "standins/system/standin_files.h"
#include "standins/system/system_pipe.h"
#include "standins/system/system_state.h"
#include "simulation/starting_network.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using standin::MessageReader;
using standin::MessageWriter;
using standin::SystemCall;
using standin::SystemState;

void log(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

uint32_t codeOf(const orvel::Status& status) {
  if (status.ok()) return 0;
  return status.error().WindowsCode().value_or(ERROR_GEN_FAILURE);
}
template <typename T>
uint32_t codeOf(const orvel::Result<T>& result) {
  return result.ok() ? 0 : codeOf(orvel::Status(result.error()));
}

// Makes sure a client is known; `s.mutex` held.
standin::ClientProcess& clientOf(SystemState& s, uint32_t pid) {
  auto it = s.clients.find(pid);
  if (it != s.clients.end()) return it->second;
  standin::ClientProcess& client = s.clients[pid];
  client.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  return client;
}

// Notification channels by pid. Apart from the state's lock: a delivery
// waits for the client's callback, which may call in here again.
std::mutex channels_mutex;
std::map<uint32_t, HANDLE> channels;

// Sends a notification to `pid` and waits until its callback returned; a
// callback that cancels its own registration does so from here, as from
// the callback's own thread on Windows.
void deliver(SystemState& s, uint32_t pid, const standin::NotificationMessage& message) {
  HANDLE pipe = nullptr;
  {
    std::lock_guard lock(channels_mutex);
    auto it = channels.find(pid);
    if (it == channels.end()) return;
    pipe = it->second;
  }
  MessageWriter out;
  out(message);
  if (!standin::WriteMessage(pipe, out.Bytes(), standin::kSystemCallBoundMs)) return;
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
    const uint32_t code = codeOf(s.stack.CancelMibChangeNotify2(handle));
    {
      std::lock_guard lock(s.mutex);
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

// The reply to one request: its code, then what it gives back.
struct Reply {
  uint32_t code = 0;
  MessageWriter payload;
};

Reply handleIpHelper(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  Reply r;
  auto& stack = s.stack;
  switch (h.call) {
    case SystemCall::kGetIpForwardTable2: {
      uint16_t family = 0;
      in(family);
      auto rows = stack.GetIpForwardTable2(family);
      r.code = codeOf(rows);
      if (rows.ok()) r.payload(*rows);
      break;
    }
    case SystemCall::kInitializeIpForwardEntry:
      r.payload(stack.InitializeIpForwardEntry());
      break;
    case SystemCall::kCreateIpForwardEntry2:
    case SystemCall::kDeleteIpForwardEntry2: {
      platform::RouteRow row;
      in(row);
      r.code =
          codeOf(h.call == SystemCall::kCreateIpForwardEntry2 ? stack.CreateIpForwardEntry2(row)
                                                              : stack.DeleteIpForwardEntry2(row));
      break;
    }
    case SystemCall::kGetUnicastIpAddressTable: {
      uint16_t family = 0;
      in(family);
      auto rows = stack.GetUnicastIpAddressTable(family);
      r.code = codeOf(rows);
      if (rows.ok()) r.payload(*rows);
      break;
    }
    case SystemCall::kInitializeUnicastIpAddressEntry:
      r.payload(stack.InitializeUnicastIpAddressEntry());
      break;
    case SystemCall::kCreateUnicastIpAddressEntry:
    case SystemCall::kDeleteUnicastIpAddressEntry: {
      platform::UnicastAddressRow row;
      in(row);
      r.code = codeOf(h.call == SystemCall::kCreateUnicastIpAddressEntry
                          ? stack.CreateUnicastIpAddressEntry(row)
                          : stack.DeleteUnicastIpAddressEntry(row));
      break;
    }
    case SystemCall::kInitializeIpInterfaceEntry:
      r.payload(stack.InitializeIpInterfaceEntry());
      break;
    case SystemCall::kGetIpInterfaceEntry: {
      platform::IpInterfaceRow key;
      in(key);
      auto row = stack.GetIpInterfaceEntry(key);
      r.code = codeOf(row);
      if (row.ok()) r.payload(*row);
      break;
    }
    case SystemCall::kSetIpInterfaceEntry: {
      platform::IpInterfaceRow row;
      in(row);
      r.code = codeOf(stack.SetIpInterfaceEntry(row));
      break;
    }
    case SystemCall::kGetIfEntry2: {
      uint64_t luid = 0;
      in(luid);
      auto row = stack.GetIfEntry2(luid);
      r.code = codeOf(row);
      platform::InterfaceGuid guid;
      if (auto g = stack.ConvertInterfaceLuidToGuid(luid); g.ok()) guid = *g;
      if (row.ok()) r.payload(*row, guid);
      break;
    }
    case SystemCall::kGetAdaptersAddresses: {
      uint16_t family = 0;
      uint32_t flags = 0;
      in(family, flags);
      auto adapters = stack.GetAdaptersAddresses(family, flags);
      r.code = codeOf(adapters);
      if (!adapters.ok()) break;
      r.payload(static_cast<uint32_t>(adapters->size()));
      for (const auto& a : *adapters) {
        std::optional<platform::InterfaceGuid> guid;
        if (auto g = stack.ConvertInterfaceLuidToGuid(a.luid); g.ok()) guid = *g;
        r.payload(a, stack.Interface(a.luid), guid);
      }
      break;
    }
    case SystemCall::kConvertInterfaceLuidToGuid: {
      uint64_t luid = 0;
      in(luid);
      auto guid = stack.ConvertInterfaceLuidToGuid(luid);
      r.code = codeOf(guid);
      if (guid.ok()) r.payload(*guid);
      break;
    }
    case SystemCall::kSetInterfaceDnsSettings: {
      platform::InterfaceGuid guid;
      platform::DnsInterfaceSettings settings;
      in(guid, settings);
      r.code = codeOf(stack.SetInterfaceDnsSettings(guid, settings));
      break;
    }
    case SystemCall::kNotifyIpInterfaceChange:
    case SystemCall::kNotifyRouteChange2: {
      uint16_t family = 0;
      uint32_t cookie = 0;
      in(family, cookie);
      const uint32_t pid = h.pid;
      orvel::Result<platform::NotificationHandle> handle =
          h.call == SystemCall::kNotifyIpInterfaceChange
              ? stack.NotifyIpInterfaceChange(
                    family,
                    [&s, pid, cookie](const platform::IpInterfaceRow* row, uint32_t type) {
                      standin::NotificationMessage m{cookie, type, {}, {}};
                      if (row != nullptr) m.interface_row = *row;
                      deliver(s, pid, m);
                    })
              : stack.NotifyRouteChange2(
                    family, [&s, pid, cookie](const platform::RouteRow* row, uint32_t type) {
                      standin::NotificationMessage m{cookie, type, {}, {}};
                      if (row != nullptr) m.route_row = *row;
                      deliver(s, pid, m);
                    });
      r.code = codeOf(handle);
      if (handle.ok()) {
        std::lock_guard lock(s.mutex);
        const char* kind = h.call == SystemCall::kNotifyIpInterfaceChange ? "interface" : "route";
        s.registrations[*handle] = standin::Registration{kind, family, pid};
        clientOf(s, pid).registrations.insert(*handle);
        r.payload(static_cast<uint64_t>(*handle));
      }
      break;
    }
    case SystemCall::kCancelMibChangeNotify2: {
      uint64_t handle = 0;
      in(handle);
      r.code = codeOf(stack.CancelMibChangeNotify2(handle));
      if (r.code == 0) {
        std::lock_guard lock(s.mutex);
        s.registrations.erase(handle);
        clientOf(s, h.pid).registrations.erase(handle);
      }
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

Reply handleAdapters(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  Reply r;
  switch (h.call) {
    case SystemCall::kAddAdapter: {
      uint64_t luid = 0;
      std::string alias;
      std::optional<platform::InterfaceGuid> guid;
      in(luid, alias, guid);
      {
        std::lock_guard lock(s.mutex);
        s.stack.AddInterface(alias, 1420, platform::kIfOperStatusUp, luid, guid);
        s.adapter_owners[luid] = h.pid;
        clientOf(s, h.pid).adapters.insert(luid);
        if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
          s.gone_adapters.erase(standin::GuidText(*g));
        }
        for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
          (void)s.stack.AddIpInterface(luid, family);
        }
      }
      // The additions have reached the program's callbacks when the
      // adapter's creation returns.
      s.stack.WaitForNotifications();
      break;
    }
    case SystemCall::kRemoveAdapter: {
      uint64_t luid = 0;
      in(luid);
      std::lock_guard lock(s.mutex);
      if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
        s.gone_adapters[standin::GuidText(*g)] = *g;
      }
      s.stack.RemoveInterface(luid);
      s.adapter_owners.erase(luid);
      clientOf(s, h.pid).adapters.erase(luid);
      break;
    }
    case SystemCall::kDriverReport: {
      std::string report;
      in(report);
      std::lock_guard lock(s.mutex);
      clientOf(s, h.pid).driver_report = report;
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

platform::WfpEngineHandle engineOf(uint64_t handle) { return platform::WfpEngineHandle{handle}; }

Reply handleEngine(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  Reply r;
  auto& engine = s.engine;
  uint64_t handle = 0;
  switch (h.call) {
    case SystemCall::kFwpmEngineOpen0: {
      std::optional<std::u16string> server;
      uint32_t authn = 0;
      platform::WfpSession session;
      in(server, authn, session);
      auto opened = engine.EngineOpen(server, authn, session);
      r.code = codeOf(opened);
      if (opened.ok()) {
        std::lock_guard lock(s.mutex);
        s.session_owners[opened->value] = h.pid;
        clientOf(s, h.pid).sessions.insert(opened->value);
        r.payload(opened->value);
      }
      break;
    }
    case SystemCall::kFwpmEngineClose0:
      in(handle);
      r.code = codeOf(engine.EngineClose(engineOf(handle)));
      if (r.code == 0) {
        std::lock_guard lock(s.mutex);
        clientOf(s, h.pid).sessions.erase(handle);
      }
      break;
    case SystemCall::kFwpmTransactionBegin0: {
      uint32_t flags = 0;
      in(handle, flags);
      r.code = codeOf(engine.TransactionBegin(engineOf(handle), flags));
      break;
    }
    case SystemCall::kFwpmTransactionCommit0:
      in(handle);
      r.code = codeOf(engine.TransactionCommit(engineOf(handle)));
      break;
    case SystemCall::kFwpmTransactionAbort0:
      in(handle);
      r.code = codeOf(engine.TransactionAbort(engineOf(handle)));
      break;
    case SystemCall::kFwpmProviderAdd0: {
      platform::WfpProvider provider;
      in(handle, provider);
      r.code = codeOf(engine.ProviderAdd(engineOf(handle), provider));
      std::lock_guard lock(s.mutex);
      if (r.code == 0) s.object_sessions[platform::WfpGuidString(provider.providerKey)] = handle;
      break;
    }
    case SystemCall::kFwpmSubLayerAdd0: {
      platform::WfpSublayer sublayer;
      in(handle, sublayer);
      r.code = codeOf(engine.SubLayerAdd(engineOf(handle), sublayer));
      std::lock_guard lock(s.mutex);
      if (r.code == 0) s.object_sessions[platform::WfpGuidString(sublayer.subLayerKey)] = handle;
      break;
    }
    case SystemCall::kFwpmFilterAdd0: {
      platform::WfpFilter filter;
      in(handle, filter);
      auto id = engine.FilterAdd(engineOf(handle), filter);
      r.code = codeOf(id);
      if (id.ok()) r.payload(*id);
      break;
    }
    case SystemCall::kFwpmGetAppIdFromFileName0: {
      std::u16string name;
      in(name);
      auto id = engine.GetAppIdFromFileName(name);
      r.code = codeOf(id);
      if (id.ok()) r.payload(*id);
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

Reply handle(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  if (h.call >= SystemCall::kFwpmEngineOpen0) return handleEngine(s, h, in);
  if (h.call >= SystemCall::kAddAdapter) return handleAdapters(s, h, in);
  return handleIpHelper(s, h, in);
}

// What a call record says of the call: none for the ones that are not a
// library's export.
bool recorded(SystemCall call) {
  switch (call) {
    case SystemCall::kHello:
    case SystemCall::kNote:
    case SystemCall::kNotifications:
    case SystemCall::kCounters:
    case SystemCall::kAddAdapter:
    case SystemCall::kRemoveAdapter:
    case SystemCall::kDriverReport:
      return false;
    default:
      return true;
  }
}

void serveConnection(SystemState& s, HANDLE pipe) {
  for (;;) {
    // An idle connection waits for the client's next call for as long as
    // the client lives.
    auto request = standin::ReadMessage(pipe, INFINITE);
    if (!request) break;
    MessageReader in(*request);
    standin::RequestHeader h;
    if (!in(h) || h.call < SystemCall::kHello || h.call > SystemCall::kLast) break;
    {
      std::lock_guard lock(s.mutex);
      standin::ClientProcess& client = clientOf(s, h.pid);
      client.counters[h.library] = standin::LibraryCounters{h.outstanding, h.wrong_frees};
    }
    if (h.call == SystemCall::kNotifications) {
      std::lock_guard lock(channels_mutex);
      channels[h.pid] = pipe;
      return;  // the deliveries use it from now on
    }
    Reply r;
    std::string name = standin::SystemCallName(h.call);
    if (h.call == SystemCall::kHello) {
      std::u16string directory;
      in(directory);
      std::lock_guard lock(s.mutex);
      clientOf(s, h.pid).directory = directory;
    } else if (h.call == SystemCall::kNote) {
      in(name, r.code);
    } else if (h.call != SystemCall::kCounters) {
      r = handle(s, h, in);
    }
    if (in.Failed()) r.code = ERROR_INVALID_DATA;
    {
      std::lock_guard lock(s.mutex);
      if (recorded(h.call) || h.call == SystemCall::kNote) {
        s.calls[h.library].push_back(name + " " + std::to_string(r.code));
      }
      // An adapter's coming and going renames interfaces in the filters'
      // part too.
      const bool adapter =
          h.call == SystemCall::kAddAdapter || h.call == SystemCall::kRemoveAdapter;
      standin::PublishState(s, adapter ? std::nullopt : std::optional(h.library));
    }
    MessageWriter reply;
    reply(r.code);
    std::vector<uint8_t> bytes = reply.Bytes();
    bytes.insert(bytes.end(), r.payload.Bytes().begin(), r.payload.Bytes().end());
    if (!standin::WriteMessage(pipe, bytes, standin::kSystemCallBoundMs)) break;
  }
  CloseHandle(pipe);
}

// What Windows does when a client process has ended.
void cleanUpAfter(SystemState& s, uint32_t pid) {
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
  std::lock_guard lock(s.mutex);
  for (uintptr_t handle : client.registrations) s.registrations.erase(handle);
  for (uint64_t session : client.sessions) {
    const auto record = s.engine.SessionOf(engineOf(session));
    const size_t filters = s.engine.FilterEntries().size();
    const size_t providers = s.engine.Providers().size();
    const size_t sublayers = s.engine.Sublayers().size();
    (void)s.engine.EngineClose(engineOf(session));
    what << "; engine session " << session
         << ((record && (record->flags & 1) != 0) ? " (dynamic)" : " (static)")
         << " closed: " << filters - s.engine.FilterEntries().size() << " filter(s), "
         << providers - s.engine.Providers().size() << " provider(s), "
         << sublayers - s.engine.Sublayers().size() << " sublayer(s) deleted";
    s.session_owners.erase(session);
  }
  for (uint64_t luid : client.adapters) {
    const auto row = s.stack.Interface(luid);
    size_t addresses = 0, routes = 0;
    for (uint16_t family : {platform::kAfInet, platform::kAfInet6}) {
      addresses += s.stack.Addresses(luid, family).size();
      routes += s.stack.Routes(luid, family).size();
    }
    std::string kept;
    if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
      kept = standin::GuidText(*g);
      s.gone_adapters[kept] = *g;
    }
    s.stack.RemoveInterface(luid);
    s.adapter_owners.erase(luid);
    what << "; adapter " << (row ? row->alias : "?") << " removed with its IP interfaces, "
         << addresses << " address(es), " << routes << " route(s); DNS settings of " << kept
         << " kept";
  }
  s.cleanups.push_back(what.str());
  log("client process " + what.str());
  standin::PublishState(s);
}

// Watches the clients' process handles: a pipe may stay open a while in a
// process that is dying, its handle is signalled once it is gone.
void reaper(SystemState& s) {
  for (;;) {
    std::vector<uint32_t> ended;
    {
      std::lock_guard lock(s.mutex);
      for (const auto& [pid, client] : s.clients) {
        if (client.process != nullptr && WaitForSingleObject(client.process, 0) == WAIT_OBJECT_0) {
          ended.push_back(pid);
        }
      }
    }
    for (uint32_t pid : ended) cleanUpAfter(s, pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Applies control-<next>.txt when it is there; false when there is none yet.
bool takeControl(SystemState& s, int& next) {
  const std::wstring name = L"control-" + std::to_wstring(next) + L".txt";
  auto command = standin::ReadStateFile(name);
  if (!command) return false;
  while (!command->empty() && (command->back() == '\n' || command->back() == '\r')) {
    command->pop_back();
  }
  {
    std::lock_guard lock(s.mutex);
    std::optional<uint64_t> adapter;
    if (!s.adapter_owners.empty()) adapter = s.adapter_owners.begin()->first;
    const std::string result =
        orvel::simulation::ApplyNetworkChange(s.stack, s.network, *command, adapter);
    // Default routes moved and stale addresses are the machine's, not the
    // program's.
    standin::MarkSystemRows(s);
    s.applied.push_back(std::to_string(next) + " " + *command + ": " + result);
    standin::PublishState(s);
  }
  standin::RenameStateFile(name, L"control-" + std::to_wstring(next) + L".done");
  ++next;
  return true;
}

// Ends the process when standard input ends (the script closes it).
void watchInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD read = 0;
  while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
  }
  log("standard input closed: ending");
  ExitProcess(0);
}

}  // namespace

int main() {
  if (standin::StateFolder().empty()) {
    std::fprintf(stderr, "orvel_system: no folder C:\\orvel-standin\n");
    return 1;
  }
  // Never destroyed: the threads below use it until the process ends.
  auto* state = new SystemState;
  SystemState& s = *state;
  s.network = orvel::simulation::CompleteStartingNetwork(
      s.stack, orvel::simulation::AddStartingEthernet(s.stack));
  standin::MarkSystemRows(s);
  // What a test set up before start is there from the first call on.
  {
    int next = 1;
    while (takeControl(s, next)) {
    }
    std::thread([&s, next]() mutable {
      for (;;) {
        if (!takeControl(s, next)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }).detach();
  }
  {
    std::lock_guard lock(s.mutex);
    standin::PublishState(s);
  }
  std::thread([&s] { reaper(s); }).detach();
  std::thread(watchInput).detach();
  log("orvel_system: serving \\\\.\\pipe\\orvel-standin-system");
  for (;;) {
    HANDLE pipe = CreateNamedPipeW(
        standin::kSystemPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      log("orvel_system: cannot make the pipe: error " + std::to_string(GetLastError()));
      return 1;
    }
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL connected = ConnectNamedPipe(pipe, &io);
    if (!connected) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        DWORD done = 0;
        connected = GetOverlappedResult(pipe, &io, &done, TRUE);
      } else {
        connected = error == ERROR_PIPE_CONNECTED;
      }
    }
    CloseHandle(io.hEvent);
    if (!connected) {
      CloseHandle(pipe);
      continue;
    }
    std::thread([&s, pipe] { serveConnection(s, pipe); }).detach();
  }
}
