/*
 * Looks for system settings known to disturb a tunnel and logs a warning for each, on background
 * threads. The evaluate methods copy what a check needs into a callable and pass it to start,
 * which runs it on its own thread with a queue that signals its end. Checks report no errors: a
 * failing system call ends the check or skips an entry. FinishBy refuses further starts, takes
 * over the task list and joins each thread or lets it go at the deadline. The mutex guards the
 * list and the finished flag, and is released before FinishBy waits.
 */
#include "tunnel/pitfalls.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "base/logger.h"
#include "platform/system/file_versions.h"
#include "platform/system/module_list.h"
#include "tunnel/winipcfg/operations.h"

namespace orvel::tunnel {
namespace {

constexpr uint32_t kFirstModuleBuffer = 131072;
constexpr size_t kModuleHeaderBytes = 8;
// The path field starts at 40 and takes 256 bytes, ending exactly at 296, so one bounds check on
// the record also covers the path.
constexpr size_t kModuleRecordBytes = 296;
constexpr size_t kModuleNameOffsetAt = 38;
constexpr size_t kModulePathAt = 40;
constexpr size_t kModulePathBytes = 256;

// Packs four 16-bit parts with the most significant first, so comparing integers compares versions
// part by part. For example, 100.85.104.20800 becomes 0x0064005500685140.
constexpr uint64_t version(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  return static_cast<uint64_t>(a) << 48 | static_cast<uint64_t>(b) << 32 |
         static_cast<uint64_t>(c) << 16 | d;
}
// NetKVM releases from 40.0.0.0 up to this one misbehave; older numbering
// schemes are not reported.
constexpr uint64_t kOldestReportedNetKvm = version(40, 0, 0, 0);
constexpr uint64_t kFixedNetKvm = version(100, 85, 104, 20800);

// Folds only ASCII letters, so the result does not depend on the locale.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The full path of the first loaded module named netkvm.sys.
std::optional<std::string> netKvmPath(const std::vector<uint8_t>& data) {
  if (data.size() < kModuleHeaderBytes) return std::nullopt;
  // The count is little-endian. The top byte is widened to unsigned before its shift, since 128 or
  // more shifted by 24 would not fit an int.
  const uint32_t count = static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16) |
                         static_cast<uint32_t>(data[3]) << 24;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = kModuleHeaderBytes + kModuleRecordBytes * i;
    // Ends the walk at the first record that does not fit, whatever the count says. Record 1
    // starts at 8 + 296 = 304 and needs 600 bytes of data.
    if (record + kModuleRecordBytes > data.size()) break;
    const size_t name_offset = static_cast<size_t>(data[record + kModuleNameOffsetAt] |
                                                   data[record + kModuleNameOffsetAt + 1] << 8);
    const auto path_begin = data.begin() + static_cast<ptrdiff_t>(record + kModulePathAt);
    const auto path_end = std::find(path_begin, path_begin + kModulePathBytes, 0);
    const std::string path(path_begin, path_end);
    // The offset counts from the start of the path. One beyond its end would make substr throw;
    // one equal to its length gives an empty name, which does not match.
    if (name_offset > path.size()) continue;
    if (equalsIgnoringCase(std::string_view(path).substr(name_offset), "netkvm.sys")) return path;
  }
  return std::nullopt;
}

// A prefix reduced to its network part: a route's destination contains an
// address exactly when the two, masked to the destination's length, have
// the same key.
using networkKey = std::tuple<conf::AddressFamily, std::array<uint8_t, 16>, int>;

networkKey networkOf(const conf::IPPrefix& prefix) {
  const conf::IPPrefix masked = winipcfg::Masked(prefix);
  return {masked.Family(), masked.Addr().Bytes16(), masked.Bits()};
}

}  // namespace

// Reads the configured start type, not the running state, so a service that is merely stopped
// causes no warning.
void pitfallDnsCacheDisabled(const NetworkEnvironment& env) {
  if (env.services == nullptr) return;
  auto manager = env.services->OpenManager(platform::kScManagerAllAccess);
  if (!manager.ok()) return;
  auto service = (*manager)->OpenServiceByName("dnscache", platform::kServiceQueryConfig);
  if (!service.ok()) return;
  auto config = (*service)->QueryConfig();
  if (!config.ok()) return;
  if (config->start_type == platform::kServiceDisabled) {
    Logf("Warning: the %q (dnscache) service is disabled; please re-enable it",
         config->display_name);
  }
}

void pitfallVirtioNetworkDriver(const NetworkEnvironment& env) {
  if (env.modules == nullptr || env.file_versions == nullptr) return;
  uint32_t size = kFirstModuleBuffer;
  platform::SystemInformation info;
  for (;;) {
    info = env.modules->NtQuerySystemInformation(platform::kSystemModuleInformation, size);
    if (info.status != platform::kStatusInfoLengthMismatch) break;
    // A system that asks for no more than it was given would loop forever.
    if (info.return_length <= size) return;
    // The module list can grow between calls, so more than one retry may be needed. The size rises
    // strictly each round, which bounds the loop.
    size = info.return_length;
  }
  if (info.status != platform::kStatusSuccess) return;
  std::optional<std::string> path = netKvmPath(info.data);
  if (!path) return;
  // The kernel reports an NT path; this prefix lets Win32 file functions open it.
  const std::string file = "\\\\?\\GLOBALROOT" + *path;
  auto block_size = env.file_versions->VersionInfoSize(file);
  if (!block_size.ok()) return;
  auto block = env.file_versions->VersionInfo(file, *block_size);
  if (!block.ok()) return;
  auto fixed = env.file_versions->QueryRootValue(*block);
  if (!fixed.ok()) return;
  // The two halves of the file version have the same layout as version(). The upper bound below is
  // exclusive, so the fixed release itself is not reported.
  const uint64_t v = static_cast<uint64_t>(fixed->file_version_ms) << 32 | fixed->file_version_ls;
  if (v >= kOldestReportedNetKvm && v < kFixedNetKvm) {
    Logf(
        "Warning: the VirtIO network driver (NetKVM) is out of date and may cause known problems; "
        "please update to v100.85.104.20800 or later");
  }
}

// Warns when an endpoint's best route leads into the tunnel while the route it displaced belongs
// to an interface with forwarding or weak host send enabled.
void pitfallWeakHostSend(const NetworkEnvironment& env, uint16_t family,
                         const std::vector<std::string>& endpoint_hosts, uint64_t luid) {
  platform::IpHelper& ip = *env.ip_helper;
  auto table = ip.GetIpForwardTable2(family);
  if (!table.ok()) return;

  struct endpointRoute {
    conf::IPAddress addr;
    std::string name;
    // With these starting values a default route can win first: prefix length 0 equals
    // highestCIDR, and a total metric of 35 is below the limit.
    uint64_t lowestMetric = std::numeric_limits<uint32_t>::max();
    uint8_t highestCIDR = 0;
    bool weakHostSend = false;
    bool finalIsOurs = false;
  };
  std::vector<endpointRoute> endpoints;
  for (const std::string& host : endpoint_hosts) {
    std::optional<conf::IPAddress> addr = conf::IPAddress::Parse(host);
    // Hosts that do not parse as an address, and those of the other family, are left out; no name
    // is resolved here.
    if (!addr || static_cast<uint16_t>(addr->Family()) != family) continue;
    endpoints.push_back(endpointRoute{*addr});
  }
  if (endpoints.empty()) return;

  // Testing every endpoint against every route costs routes × endpoints,
  // which a tunnel with thousands of peers (and a route for each) cannot
  // afford. Instead each endpoint is filed under its network at every
  // prefix length the table uses, and a route visits only the endpoints
  // filed under its own destination, in their given order.
  std::vector<conf::IPPrefix> destinations;
  // Entry r belongs to route r of the table, and the main loop relies on this pairing.
  destinations.reserve(table->size());
  std::set<int> lengths;
  for (const platform::RouteRow& route : *table) {
    destinations.emplace_back(
        winipcfg::FromSocketAddress(route.destination.prefix),
        std::min<int>(route.destination.prefix_length, family == platform::kAfInet ? 32 : 128));
    lengths.insert(destinations.back().Bits());
  }
  std::map<networkKey, std::vector<size_t>> endpointsIn;
  for (const int bits : lengths) {
    for (size_t i = 0; i < endpoints.size(); ++i) {
      endpointsIn[networkOf(conf::IPPrefix(endpoints[i].addr, bits))].push_back(i);
    }
  }

  for (size_t r = 0; r < table->size(); ++r) {
    const platform::RouteRow& route = (*table)[r];
    const auto contained = endpointsIn.find(networkOf(destinations[r]));
    if (contained == endpointsIn.end()) continue;
    // Looked up when the first endpoint needs them and then reused for the rest of this route. A
    // failed lookup stays empty and is tried again for the next endpoint.
    std::optional<platform::InterfaceRow> iface;
    std::optional<platform::IpInterfaceRow> ip_iface;
    for (const size_t i : contained->second) {
      endpointRoute& e = endpoints[i];
      if (route.destination.prefix_length < e.highestCIDR) continue;
      if (!iface) {
        auto row = ip.GetIfEntry2(route.interface_luid);
        if (!row.ok()) continue;
        iface = *row;
      }
      if (iface->oper_status != platform::kIfOperStatusUp) continue;
      if (!ip_iface) {
        auto row = winipcfg::GetIpInterface(ip, route.interface_luid, family);
        if (!row.ok()) continue;
        ip_iface = *row;
      }
      const uint64_t metric = static_cast<uint64_t>(route.metric) + ip_iface->metric;
      // At equal prefix length only a strictly lower earlier metric keeps its place, so on a tie
      // the later route wins. A longer prefix wins whatever its metric.
      if (route.destination.prefix_length == e.highestCIDR && e.lowestMetric < metric) continue;
      e.lowestMetric = metric;
      e.highestCIDR = route.destination.prefix_length;
      e.finalIsOurs = route.interface_luid == luid;
      // When the tunnel's route takes the lead, the name and flag keep describing the last other
      // interface that led, which is what the warning needs.
      if (!e.finalIsOurs) {
        e.name = iface->alias;
        e.weakHostSend = ip_iface->forwarding_enabled || ip_iface->weak_host_send;
      }
    }
  }

  // A set, so an interface shared by many endpoints is reported once.
  std::set<std::string> problems;
  for (const endpointRoute& e : endpoints) {
    if (e.weakHostSend && e.finalIsOurs) problems.insert(e.name);
  }
  for (const std::string& name : problems) {
    Logf(
        "Warning: the %q interface has Forwarding/WeakHostSend enabled, which will cause routing "
        "loops",
        name);
  }
}

// Destroying a std::thread that is still joinable terminates the process, so each must be joined
// or detached first.
PitfallChecks::~PitfallChecks() { Finish(); }

void PitfallChecks::start(std::function<void(const NetworkEnvironment&)> check) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  // Join the tasks that have ended since the last start.
  std::erase_if(tasks_, [](task& t) {
    // The signal is a task's last action, so joining after receiving it waits only for the thread
    // to exit.
    if (!t.done->TryReceive()) return false;
    t.thread.join();
    return true;
  });
  // Shared with the thread, so a task that was let go can still signal after its list entry is
  // gone.
  auto done = std::make_shared<Queue<bool>>(1);
  // The task keeps its own copy of the environment, so it may outlive
  // this object when Finish lets it go.
  std::thread thread([env = env_, check = std::move(check), done] {
    if (env.task_begins) env.task_begins("pitfall check");
    check(env);
    done->TrySend(true);
  });
  tasks_.push_back(task{std::move(thread), std::move(done)});
}

void PitfallChecks::Finish(std::chrono::nanoseconds within) {
  platform::Clock* clock = env_.clock;
  // Without a clock the value is no real deadline, but FinishBy then ignores it and joins every
  // task.
  FinishBy(clock != nullptr ? clock->Monotonic() + within : within);
}

void PitfallChecks::FinishBy(std::chrono::nanoseconds deadline) {
  std::vector<task> tasks;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    // Emptying the list under the lock makes a second call, such as the destructor's after an
    // explicit Finish, return at once.
    tasks.swap(tasks_);
  }
  if (tasks.empty()) return;
  platform::Clock* clock = env_.clock;
  for (task& t : tasks) {
    bool ended = true;
    if (clock != nullptr) {
      // All tasks share one deadline. With 10 seconds allowed and 4 spent on the first task, the
      // second gets 6; past the deadline the wait is zero.
      const auto left = std::max(deadline - clock->Monotonic(), std::chrono::nanoseconds(0));
      ReceiveCase<bool> done(*t.done);
      ended = Select({&done}, *clock, left) != kSelectTimedOut;
    }
    if (ended) {
      t.thread.join();
    } else {
      t.thread.detach();
    }
  }
}

// Includes tasks that have ended but have not yet been joined by start or FinishBy.
size_t PitfallChecks::Tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void PitfallChecks::evaluateStaticPitfalls() {
  // Both checks share one task and run in turn.
  start([](const NetworkEnvironment& env) {
    pitfallDnsCacheDisabled(env);
    pitfallVirtioNetworkDriver(env);
  });
}

void PitfallChecks::evaluateDynamicPitfalls(uint16_t family, const conf::Config& conf,
                                            uint64_t luid) {
  std::vector<std::string> hosts;
  // Only the host strings are copied, so the check does not touch the caller's configuration after
  // this method returns.
  for (const conf::Peer& peer : conf.Peers) hosts.push_back(peer.Endpoint.Host);
  start([family, hosts = std::move(hosts), luid](const NetworkEnvironment& env) {
    pitfallWeakHostSend(env, family, hosts, luid);
  });
}

}  // namespace orvel::tunnel
