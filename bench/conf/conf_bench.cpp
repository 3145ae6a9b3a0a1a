// Figures for the configuration path of the tunnel service: parsing,
// de-duplication and driver image building for large generated
// configurations, memory per peer, and the parse time against a baseline
// that only splits the same text into trimmed lines.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "conf/driver_image.h"
#include "conf/key.h"
#include "conf/parser.h"
#include "conf/resolve.h"
#include "conf/text.h"

namespace {

// Live heap bytes, counted through the global allocation functions.
std::atomic<int64_t> g_live{0};
// The gap before each block holds its size. Making it as wide as the strictest fundamental
// alignment keeps the pointer handed out aligned as malloc's was; a gap of sizeof(size_t) could
// break that.
constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

// Replaces the global operator, and the standard array form forwards here too, so strings and
// vectors are counted at their requested size, header excluded.
void* operator new(size_t size) {
  void* p = std::malloc(size + kHeader);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  g_live += static_cast<int64_t>(size);
  return static_cast<char*>(p) + kHeader;
}
// Only takes pointers from the operator new above, because it steps back kHeader bytes to find the
// stored size and the address malloc gave. Null leaves first, as it has no header.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - kHeader;
  g_live -= static_cast<int64_t>(*reinterpret_cast<size_t*>(base));
  std::free(base);
}
// The size argument is ignored: the stored size is what was added to g_live, so both forms
// subtract the same amount.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// N peers with 10 allowed IPs each; every peer repeats its first prefix
// once, so de-duplication has work to do.
std::string generate(int peers) {
  orvel::conf::Key key;
  key.bytes.fill(1);
  std::string text = "[Interface]\nPrivateKey = " + key.String() +
                     "\nAddress = 10.0.0.1/16, fd00::1/64, 10.0.0.1/16\nDNS = 1.1.1.1, 1.1.1.1\n"
                     "ListenPort = 51820\n";
  text.reserve(static_cast<size_t>(peers) * 420);
  for (int p = 0; p < peers; ++p) {
    // The index goes into three bytes, low byte first, so keys stay distinct up to 2^24 peers.
    // Peer 100 has 100, 0, 0 and peer 300 has 44, 1, 0.
    key.bytes[0] = static_cast<uint8_t>(p);
    key.bytes[1] = static_cast<uint8_t>(p >> 8);
    key.bytes[2] = static_cast<uint8_t>(p >> 16);
    text += "\n[Peer]\nPublicKey = " + key.String() + "\nAllowedIPs = ";
    const int a = (p >> 8) & 0xFF, b = p & 0xFF;
    for (int i = 0; i < 9; ++i) {
      text +=
          "10." + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(i) + "/32, ";
    }
    text += "10." + std::to_string(a) + "." + std::to_string(b) + ".0/32\n";
    text += "Endpoint = 192.0.2." + std::to_string(p % 250 + 1) + ":51820\n";
    text += "PersistentKeepalive = 25\n";
  }
  return text;
}

size_t baselineSplit(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The last line may lack a newline: nl then becomes text.size() and start ends one past it,
  // which stops the loop. A trailing newline gives one more empty line, which is dropped.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = orvel::conf::trimSpace(text.substr(start, nl - start));
    if (!line.empty()) lines.push_back(line);
    start = nl + 1;
  }
  return lines.size();
}

template <typename F>
double best(int runs, F&& f) {
  double best_ms = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    const double ms = msSince(start);
    if (ms < best_ms) best_ms = ms;
  }
  return best_ms;
}

void run(int peers, int runs) {
  const std::string text = generate(peers);
  size_t lines = 0;
  const double baseline_ms = best(runs, [&] { lines = baselineSplit(text); });

  double parse_ms = 1e300, dedup_ms = 1e300, image_ms = 1e300;
  int64_t config_bytes = 0;
  uint32_t image_size = 0;
  for (int i = 0; i < runs; ++i) {
    // Taken anew in each run, after the previous run's config and image were destroyed, so the
    // difference below is this config alone.
    const int64_t before = g_live.load();
    auto start = Clock::now();
    auto config = orvel::conf::FromWgQuickWithUnknownEncoding(text, "bench");
    parse_ms = std::min(parse_ms, msSince(start));
    if (!config.ok()) {
      std::fprintf(stderr, "parse failed: %s\n", config.error().Message().c_str());
      std::exit(1);
    }
    config_bytes = g_live.load() - before;
    start = Clock::now();
    // Works on the config in place, so each run has to parse again; a second pass over the same
    // config would find the repeats already gone.
    orvel::conf::DeduplicateNetworkEntries(*config);
    dedup_ms = std::min(dedup_ms, msSince(start));
    start = Clock::now();
    auto image = orvel::conf::ToDriverConfiguration(*config);
    image_ms = std::min(image_ms, msSince(start));
    image_size = image.size;
  }
  std::printf(
      "%7d peers  %9zu bytes text  %8zu lines | parse %9.2f ms (%6.0f ns/peer)  baseline split "
      "%7.2f ms  ratio %5.1fx | de-dup %8.2f ms (%5.0f ns/peer) | image %7.2f ms, %u bytes | "
      "config memory %6.0f bytes/peer\n",
      peers, text.size(), lines, parse_ms, parse_ms * 1e6 / peers, baseline_ms,
      parse_ms / baseline_ms, dedup_ms, dedup_ms * 1e6 / peers, image_ms, image_size,
      static_cast<double>(config_bytes) / peers);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("configuration benchmark: 10 allowed IPs per peer (one repeated), best of %d runs\n",
              runs);
  // Sizes after the run count replace the usual three, so one size can be
  // profiled on its own.
  if (argc > 2) {
    // Arguments "5 20000" time 20000 peers alone, best of five.
    for (int i = 2; i < argc; ++i) run(std::atoi(argv[i]), runs);
    return 0;
  }
  for (int peers : {1000, 10000, 100000}) run(peers, runs);
  return 0;
}
