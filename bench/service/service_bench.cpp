// Start and stop of the whole tunnel service on the simulated Windows (the
// real watcher on the simulated IP stack, a manual clock, no scripts), for
// 1, 1,000 and 10,000 peers: the process's CPU time from Run to "Startup
// complete" and from the stop request to the stopped report, and the share
// of each start step (the time from one of the service's log lines to the
// next, named after the first).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logger.h"
#include "platform/time/sim/manual_clock.h"
#include "simulation/simulated_windows.h"
#include "tunnel/service.h"

namespace {

using namespace orvel;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string base64(const std::array<uint8_t, 32>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < 32; i += 3) {
    const uint32_t n =
        (bytes[i] << 16) | ((i + 1 < 32 ? bytes[i + 1] : 0) << 8) | (i + 2 < 32 ? bytes[i + 2] : 0);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < 32 ? table[(n >> 6) & 63] : '=';
    out += i + 2 < 32 ? table[n & 63] : '=';
  }
  return out;
}

std::string configText(int peers) {
  std::array<uint8_t, 32> key{};
  key.fill(1);
  std::string text = "[Interface]\nPrivateKey = " + base64(key) +
                     "\nAddress = 10.0.0.2/32\nDNS = 10.0.0.1\nMTU = 1420\n";
  for (int i = 0; i < peers; ++i) {
    key.fill(2);
    key[0] = static_cast<uint8_t>(i);
    key[1] = static_cast<uint8_t>(i >> 8);
    text += "[Peer]\nPublicKey = " + base64(key) + "\nAllowedIPs = 10." +
            std::to_string(1 + i / 65536) + "." + std::to_string((i / 256) % 256) + "." +
            std::to_string(i % 256) + "/32\nEndpoint = 192.0.2." + std::to_string(1 + i % 250) +
            ":51820\n";
  }
  return text;
}

struct Line {
  std::string text;
  double cpu;
};

void runOnce(int peers) {
  const std::string path = "C:\\Program Files\\Orvel\\bench.conf";
  platform::sim::ManualClock clock;
  simulation::SimulatedWindows win(clock);
  win.UseNetworkStack();
  win.AddConfig(path, configText(peers));
  std::mutex mutex;
  std::vector<Line> lines;
  ProcessLogger::Get().SetOutput([&](std::string_view line) {
    const double now = cpuSeconds();
    std::lock_guard lock(mutex);
    lines.push_back({std::string(line), now});
  });
  const double started = cpuSeconds();
  std::thread runner([&] { (void)tunnel::Run(path, win.System()); });
  while (!win.scm.WaitForState(platform::kServiceRunning, std::chrono::milliseconds(10))) {
  }
  // The running report comes just before the line.
  double up = 0;
  while (up == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex);
    for (const Line& l : lines) {
      if (l.text.find("Startup complete") != std::string::npos) up = l.cpu;
    }
  }
  const double stop_requested = cpuSeconds();
  win.scm.Control(platform::kControlStop);
  runner.join();
  const double stopped = cpuSeconds();
  ProcessLogger::Get().SetOutput(nullptr);

  std::printf("%6d peers: start %8.1f ms, stop %8.1f ms (CPU time)\n", peers, (up - started) * 1e3,
              (stopped - stop_requested) * 1e3);
  // The share of each step of the start, by the service's own log lines.
  std::map<std::string, double> steps;
  double previous = started;
  std::string label = "(before the ring log and configuration)";
  for (const Line& l : lines) {
    if (l.cpu > up) break;
    steps[label] += l.cpu - previous;
    previous = l.cpu;
    label = l.text.substr(l.text.find("] ") + 2);
  }
  for (const auto& [step, seconds] : steps) {
    const double share = 100.0 * seconds / (up - started);
    if (share >= 1.0) std::printf("        %5.1f%%  %s\n", share, step.c_str());
  }
}

}  // namespace

int main() {
  for (int peers : {1, 1000, 10000}) runOnce(peers);
  return 0;
}
