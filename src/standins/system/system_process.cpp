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
// took them before (simulation::ApplyNetworkChange), and the changes made
// behind the tunnel's back (tampering.h), renamed to .done.
// Parameter changes of the stand-in DNS client: dnscache-<n>.txt, renamed
// to .done once the interface keys' DNS values are in effect
// (dns_client_registry.h); the keys are made with each adapter.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "base/utf.h"
#include "simulation/default_network.h"
#include "simulation/network_changes.h"
#include "standins/system/dns_client_registry.h"
#include "standins/system/standin_files.h"
#include "standins/system/system_clients.h"
#include "standins/system/system_pipe.h"
#include "standins/system/system_requests.h"
#include "standins/system/system_state.h"
#include "standins/system/tampering.h"

namespace {

namespace platform = orvel::platform;
namespace standin = orvel::standin;
using standin::MessageReader;
using standin::MessageWriter;
using standin::SystemCall;
using standin::SystemState;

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
      standin::ClientProcess& client = standin::ClientOf(s, h.pid);
      client.counters[h.library] = standin::LibraryCounters{h.outstanding, h.wrong_frees};
    }
    if (h.call == SystemCall::kNotifications) {
      standin::KeepChannel(h.pid, pipe);
      // Answered once kept: the client registers nothing before, so no
      // change is sent for it before its channel is known.
      MessageWriter kept;
      kept(uint32_t{0});
      (void)standin::WriteMessage(pipe, kept.Bytes(), standin::kSystemCallBoundMs);
      return;  // the deliveries use it from now on
    }
    standin::RequestReply r;
    std::string name = standin::SystemCallName(h.call);
    if (h.call == SystemCall::kHello) {
      std::u16string directory;
      in(directory);
      std::lock_guard lock(s.mutex);
      standin::ClientOf(s, h.pid).directory = directory;
    } else if (h.call == SystemCall::kNote) {
      in(name, r.code);
    } else if (h.call != SystemCall::kCounters) {
      r = standin::HandleRequest(s, h, in);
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
    // Changes behind the tunnel's back first, then the network's own.
    auto tampered = standin::ApplyTampering(s, *command);
    const std::string result =
        tampered ? *tampered
                 : orvel::simulation::ApplyNetworkChange(s.stack, s.network, *command, adapter);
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

// Takes the DNS client's parameter change dnscache-<next>.txt (from the
// stand-in dnscache service) when it is there: the interface keys' DNS
// values go into the IP stack, then the file is renamed to .done, which
// the service waits for. False when there is none yet.
bool takeDnsParamChange(SystemState& s, int& next) {
  const std::wstring name = L"dnscache-" + std::to_wstring(next);
  if (!standin::ReadStateFile(name + L".txt")) return false;
  {
    std::lock_guard lock(s.mutex);
    s.applied.push_back("dnscache-" + std::to_string(next) +
                        " parameter change: " + standin::ApplyRegistryDns(s));
    standin::PublishState(s);
  }
  standin::RenameStateFile(name + L".txt", name + L".done");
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
  standin::Log("standard input closed: ending");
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
  {
    auto loaded = orvel::simulation::LoadStartingNetwork(
        s.stack, orvel::simulation::DefaultStartingNetwork());
    if (!loaded.ok()) {
      std::fprintf(stderr, "orvel_system: %s\n", loaded.error().Message().c_str());
      return 1;
    }
    s.network = std::move(*loaded);
  }
  standin::MarkSystemRows(s);
  // What a test set up before start is there from the first call on.
  {
    int next = 1;
    while (takeControl(s, next)) {
    }
    std::thread([&s, next]() mutable {
      int next_dns = 1;
      for (;;) {
        const bool control = takeControl(s, next);
        const bool dns = takeDnsParamChange(s, next_dns);
        if (!control && !dns) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }).detach();
  }
  {
    std::lock_guard lock(s.mutex);
    standin::PublishState(s);
  }
  std::thread([&s] { standin::ReapEndedClients(s); }).detach();
  std::thread(watchInput).detach();
  standin::Log("orvel_system: serving \\\\.\\pipe\\orvel-standin-system");
  for (;;) {
    HANDLE pipe = CreateNamedPipeW(
        standin::kSystemPipeName, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      standin::Log("orvel_system: cannot make the pipe: error " + std::to_string(GetLastError()));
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
