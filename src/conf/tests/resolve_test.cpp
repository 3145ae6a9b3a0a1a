/*
 * Checks that repeated addresses, DNS servers and allowed IPs are dropped from a parsed
 * configuration, and that the host names of peer endpoints become addresses with the right number
 * of retries. The de-duplication tests parse wg-quick text, change the configuration in place and
 * compare the lists as text. The resolver tests take answers from a ScriptedResolver and time from
 * a ManualClock, so minutes of retrying cost no real waiting. Where a lookup has to sleep,
 * runAdvancing runs it on a second thread and moves the clock from the test thread, while
 * LogCapture collects the messages logged meanwhile.
 */
#include "conf/resolve.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "base/logger.h"
#include "conf/parser.h"
#include "platform/net/sim/scripted_resolver.h"
#include "platform/time/sim/manual_clock.h"

namespace orvel::conf {
namespace {

using platform::AddrInfoEntry;
using platform::sim::ManualClock;
using platform::sim::ScriptedResolver;
using namespace std::chrono_literals;

// Works for any list whose elements have String(), so one helper serves address, DNS and
// allowed-IP lists.
std::vector<std::string> texts(const auto& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.String());
  return out;
}

TEST(DeduplicateTest, KeepsFirstOfEqualEntriesInOrder) {
  Key k;
  k.bytes[0] = 1;
  auto c = FromWgQuick("[Interface]\nPrivateKey = " + k.String() +
                           "\nAddress = 10.0.0.2/24, 10.0.0.2/24, fd00::2/64, 10.0.0.3/24, "
                           "10.0.0.2/32, 10.0.0.2\n"
                           "DNS = 1.1.1.1, 1.1.1.1, 8.8.8.8, fe80::1%3, fe80::1%4, fe80::1%3, "
                           "corp, corp\n"
                           "[Peer]\nPublicKey = " +
                           k.String() +
                           "\nAllowedIPs = 0.0.0.0/0, ::/0, 0.0.0.0/0\n"
                           "[Peer]\nPublicKey = " +
                           k.String() + "\nAllowedIPs = 0.0.0.0/0\n",
                       "wg0");
  ASSERT_TRUE(c.ok());
  DeduplicateNetworkEntries(*c);
  EXPECT_EQ(texts(c->Interface.Addresses),
            (std::vector<std::string>{"10.0.0.2/24", "fd00::2/64", "10.0.0.3/24", "10.0.0.2/32"}));
  // The zone counts too: fe80::1%3 and fe80::1%4 are different servers, and only the second %3
  // goes.
  EXPECT_EQ(texts(c->Interface.DNS),
            (std::vector<std::string>{"1.1.1.1", "8.8.8.8", "fe80::1%3", "fe80::1%4"}));
  // Search domains are left out of the de-duplication, so both copies of corp remain.
  EXPECT_EQ(c->Interface.DNSSearch, (std::vector<std::string>{"corp", "corp"}));
  EXPECT_EQ(texts(c->Peers[0].AllowedIPs), (std::vector<std::string>{"0.0.0.0/0", "::/0"}));
  EXPECT_EQ(texts(c->Peers[1].AllowedIPs), (std::vector<std::string>{"0.0.0.0/0"}));
}

// The rule as first written: entries are equal when their canonical texts
// are. De-duplication compares values instead; both must agree.
template <typename T>
std::vector<std::string> textRule(const std::vector<T>& entries) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const T& e : entries) {
    if (seen.insert(e.String()).second) out.push_back(e.String());
  }
  return out;
}

TEST(DeduplicateTest, ValueComparisonAgreesWithTheCanonicalText) {
  // A list long enough to leave the pairwise comparison, its repeats far
  // apart.
  std::string long_list;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 20; ++i) long_list += "10.1." + std::to_string(i) + ".0/24, ";
  }
  long_list += "10.1.0.0/25";
  struct Case {
    std::string name;
    std::string addresses;  // also the peer's allowed IPs
    std::string dns;
  };
  const std::vector<Case> cases = {
      {"lengths written and not", "10.0.0.2, 10.0.0.2/32, fd00::2, fd00::2/128, fd00::2/127",
       "1.1.1.1"},
      {"same address, other lengths", "10.0.0.2/24, 10.0.0.2/16, 10.0.0.2/24, 10.0.0.3/24",
       "1.1.1.1"},
      {"IPv6 written differently", "fd00:0:0::1/64, FD00::1/64, fd00::0:1/64, fd00::1/65",
       "fd00::1, FD00:0::1, fd00::2"},
      {"IPv4-mapped IPv6", "::ffff:10.0.0.2/128, 10.0.0.2/32, ::ffff:a00:2/128, ::a00:2/128",
       "::ffff:1.1.1.1, 1.1.1.1, ::ffff:101:101, ::101:101"},
      {"zones", "fe80::1/64", "fe80::1%3, fe80::1%4, fe80::1%3, fe80::1, fe80::1%eth0"},
      {"unspecified", "0.0.0.0/0, ::/0, 0.0.0.0/0, ::ffff:0.0.0.0/0, ::/0", "0.0.0.0, ::"},
      {"long list", long_list, "1.1.1.1"},
  };
  Key k;
  k.bytes[0] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config =
        FromWgQuick("[Interface]\nPrivateKey = " + k.String() + "\nAddress = " + c.addresses +
                        "\nDNS = " + c.dns + "\n[Peer]\nPublicKey = " + k.String() +
                        "\nAllowedIPs = " + c.addresses + "\n",
                    "wg0");
    ASSERT_TRUE(config.ok()) << config.error().Message();
    // The expected lists have to be taken before the call below, because DeduplicateNetworkEntries
    // edits the configuration in place.
    const auto addresses = textRule(config->Interface.Addresses);
    const auto dns = textRule(config->Interface.DNS);
    const auto allowed = textRule(config->Peers[0].AllowedIPs);
    DeduplicateNetworkEntries(*config);
    EXPECT_EQ(texts(config->Interface.Addresses), addresses);
    EXPECT_EQ(texts(config->Interface.DNS), dns);
    EXPECT_EQ(texts(config->Peers[0].AllowedIPs), allowed);
  }
}

// Sets only the ends of the address, plus the second byte for link-local ones: v6(0xfd, 2) is
// fd00::2 and v6(0xfe, 1) is fe80::1.
std::array<uint8_t, 16> v6(uint8_t first, uint8_t last) {
  std::array<uint8_t, 16> b{};
  b[0] = first;
  b[1] = first == 0xfe ? 0x80 : 0;
  b[15] = last;
  return b;
}

// An IPv4 address wins even when an IPv6 one comes before it, and the first of several is taken.
// With IPv6 alone the first entry is used, its scope 12 written as the zone %12.
TEST(ResolveTest, OneAttemptPrefersIPv4) {
  ScriptedResolver r;
  r.Script("both", {std::vector<AddrInfoEntry>{ScriptedResolver::V6(v6(0xfd, 1)),
                                               ScriptedResolver::V4(192, 0, 2, 7),
                                               ScriptedResolver::V4(192, 0, 2, 8)}});
  r.Script("six", {std::vector<AddrInfoEntry>{ScriptedResolver::V6(v6(0xfe, 1), 12),
                                              ScriptedResolver::V6(v6(0xfd, 2))}});
  // An entry of a family that is neither IPv4 nor IPv6 counts as no address, so this answer ends
  // in the same 11001 as an empty list.
  AddrInfoEntry other;
  other.family = 17;
  r.Script("odd", {std::vector<AddrInfoEntry>{other}});
  r.Script("none", {std::vector<AddrInfoEntry>{}});
  r.Script("fail", {Error::FromWindows(11003)});
  EXPECT_EQ(*resolveHostnameOnce("both", r), "192.0.2.7");
  EXPECT_EQ(*resolveHostnameOnce("six", r), "fe80::1%12");
  EXPECT_EQ(resolveHostnameOnce("odd", r).error().WindowsCode(), 11001u);
  EXPECT_EQ(resolveHostnameOnce("none", r).error().WindowsCode(), 11001u);
  EXPECT_EQ(resolveHostnameOnce("fail", r).error().WindowsCode(), 11003u);
  const auto calls = r.Calls();
  // Stops the test before calls[0] is read from an empty list.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].hints.flags, 0);
  EXPECT_EQ(calls[0].hints.family, 0);
  EXPECT_EQ(calls[0].hints.socket_type, 2);
  EXPECT_EQ(calls[0].hints.protocol, 0);
}

// Runs `body` on a thread and advances the clock whenever it sleeps.
void runAdvancing(ManualClock& clock, const std::function<void()>& body) {
  // Set by the worker and polled by this thread, so it has to be atomic.
  std::atomic<bool> done{false};
  std::thread t([&] {
    body();
    done = true;
  });
  // Ends only when body returns, so body may block on this clock but not on anything this thread
  // would still have to do. Each step is 4 seconds, the length of one retry sleep; a body that
  // never sleeps simply runs to its end.
  while (!done) {
    if (clock.Waiters() > 0) {
      clock.Advance(4s);
    } else {
      std::this_thread::yield();
    }
  }
  // Once joined, results stored by body can be read here without a lock.
  t.join();
}

// Redirects the process-wide logger for the lifetime of the object. The sink holds a pointer to
// the object, so use one at a time and let it outlive the threads that log.
class LogCapture {
 public:
  LogCapture() {
    ProcessLogger::Get().SetOutput([this](std::string_view m) {
      // Messages arrive on the thread that runs the lookup, while Lines() is called from the test
      // thread.
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(m);
    });
  }
  // The destructor body runs before the members are destroyed, so the sink is replaced while
  // mutex_ and lines_ still exist.
  ~LogCapture() { ProcessLogger::Get().SetOutput(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ResolveTest, Retries) {
  struct Case {
    uint32_t code;
    bool at_boot;
    size_t attempts;
    const char* line;  // null: no line
  };
  // A temporary error is tried 10 times, or 30 at boot. Host not found is retried only at boot,
  // and any other code, here 11003, fails at once even then.
  const Case cases[] = {
      {11002, false, 10, "Temporary DNS error when resolving h, so sleeping for 4 seconds"},
      {11002, true, 30, "Temporary DNS error when resolving h, so sleeping for 4 seconds"},
      {11001, true, 30, "Host not found when resolving h at boot time, so sleeping for 4 seconds"},
      {11001, false, 1, nullptr},
      {11003, true, 1, nullptr},
  };
  for (const auto& c : cases) {
    LogCapture log;
    ManualClock clock;
    ScriptedResolver r;
    r.Script("h", {Error::FromWindows(c.code)});
    ResolveEnvironment env{&r, &clock, [&] { return c.at_boot; }};
    std::optional<Result<std::string>> result;
    runAdvancing(clock, [&] { result.emplace(resolveHostname("h", env)); });
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().WindowsCode(), c.code);
    EXPECT_EQ(r.Calls().size(), c.attempts) << c.code << c.at_boot;
    // Sleeps fall between attempts only: 10 attempts give 9 sleeps or 36 seconds, 30 give 116.
    EXPECT_EQ(clock.TotalSlept(), 4s * (c.attempts - 1));
    const auto lines = log.Lines();
    // The last failed attempt logs its line too, although no sleep follows it, so lines match
    // attempts and not sleeps.
    EXPECT_EQ(lines.size(), c.line ? c.attempts : 0u);
    if (c.line && !lines.empty()) {
      EXPECT_EQ(lines.front(), c.line);
      EXPECT_EQ(lines.back(), c.line);
    }
  }
}

TEST(ResolveTest, RecoversAfterTemporaryFailures) {
  ManualClock clock;
  ScriptedResolver r;
  r.Script("h", {Error::FromWindows(11002), Error::FromWindows(11002),
                 std::vector<AddrInfoEntry>{ScriptedResolver::V4(10, 0, 0, 1)}});
  ResolveEnvironment env{&r, &clock, [] { return false; }};
  std::optional<Result<std::string>> result;
  LogCapture log;
  runAdvancing(clock, [&] { result.emplace(resolveHostname("h", env)); });
  ASSERT_TRUE(result->ok());
  EXPECT_EQ(**result, "10.0.0.1");
  // Two failures cost two sleeps of 4 seconds before the third answer succeeds.
  EXPECT_EQ(clock.TotalSlept(), 8s);
}

TEST(ResolveTest, EndpointsInPeerOrderStopAtFirstFailure) {
  ManualClock clock;
  ScriptedResolver r;
  r.Script("one", {std::vector<AddrInfoEntry>{ScriptedResolver::V4(192, 0, 2, 1)}});
  r.Script("1.2.3.4", {std::vector<AddrInfoEntry>{ScriptedResolver::V4(1, 2, 3, 4)}});
  r.Script("three", {std::vector<AddrInfoEntry>{ScriptedResolver::V4(192, 0, 2, 3)}});
  Config c;
  c.Peers.resize(5);
  c.Peers[0].Endpoint = {"one", 1};
  c.Peers[1].Endpoint = {"", 0};
  c.Peers[2].Endpoint = {"1.2.3.4", 2};
  c.Peers[3].Endpoint = {"missing", 3};
  c.Peers[4].Endpoint = {"three", 4};
  // Not at boot, so the 11001 for the unscripted name is not retried. Nothing sleeps, and
  // ResolveEndpoints can run on this thread without runAdvancing.
  ResolveEnvironment env{&r, &clock, [] { return false; }};
  Status status = ResolveEndpoints(c, env);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().WindowsCode(), 11001u);
  EXPECT_EQ(c.Peers[0].Endpoint, (Endpoint{"192.0.2.1", 1}));
  EXPECT_EQ(c.Peers[1].Endpoint, (Endpoint{"", 0}));
  EXPECT_EQ(c.Peers[2].Endpoint, (Endpoint{"1.2.3.4", 2}));
  EXPECT_EQ(c.Peers[3].Endpoint, (Endpoint{"", 3}));
  EXPECT_EQ(c.Peers[4].Endpoint, (Endpoint{"three", 4}));
  EXPECT_EQ(r.Calls().size(), 3u);
}

}  // namespace
}  // namespace orvel::conf
