// The messages between the stand-in system libraries and the simulated
// system process (system_process.cpp). The libraries read the Windows
// structures themselves; what crosses the pipe is the simulated system's
// own values, written field by field: integers little-endian, texts, byte
// strings and lists with a 32-bit count before them, an optional value with
// a presence byte. Reading past the end of a message, or a count larger
// than what is left, marks the reader failed and yields zeros, so a
// truncated message never becomes a half-filled row taken for a whole one.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/net/ip_helper.h"
#include "platform/net/wfp.h"

namespace orvel::standin {

// What a request asks of the system process: a few messages of its own,
// then one per call of the IP Helper and filtering-engine ports' tables that
// the stand-in libraries export, in the tables' order.
enum class SystemCall : uint8_t {
  kHello = 1,      // a client process: its pid and program directory
  kNote,           // a call the library answered itself: its name and result
  kNotifications,  // this connection is the client's notification channel
  kCounters,       // only the header's counters, after the library handed out memory
#define ORVEL_IP_HELPER_MESSAGE(name, writes) k##name,
  ORVEL_IP_HELPER_CALLS(ORVEL_IP_HELPER_MESSAGE)
#undef ORVEL_IP_HELPER_MESSAGE
  // The driver's adapters, as the stand-in wireguard.dll announces them.
  kAddAdapter,
  kRemoveAdapter,
  kDriverReport,
#define ORVEL_WFP_MESSAGE(method, name, writes) k##method,
  ORVEL_WFP_ENGINE_CALLS(ORVEL_WFP_MESSAGE)
#undef ORVEL_WFP_MESSAGE
      kLast = kDriverReport + platform::kWfpEngineCallCount,
};

// The message of a port's call (of the filtering engine, one of its own).
constexpr SystemCall MessageOf(platform::IpHelperCall call) {
  return static_cast<SystemCall>(static_cast<uint8_t>(SystemCall::kCounters) + 1 +
                                 static_cast<uint8_t>(call));
}
constexpr SystemCall MessageOf(platform::WfpCall call) {
  return static_cast<SystemCall>(static_cast<uint8_t>(SystemCall::kDriverReport) + 1 +
                                 static_cast<uint8_t>(call));
}
// The port's call a message carries, if it carries one.
constexpr std::optional<platform::IpHelperCall> IpHelperCallOf(SystemCall message) {
  const int at = static_cast<int>(message) - static_cast<int>(MessageOf(platform::IpHelperCall{}));
  if (at < 0 || at >= static_cast<int>(std::size(platform::kIpHelperCalls))) return std::nullopt;
  return static_cast<platform::IpHelperCall>(at);
}
constexpr std::optional<platform::WfpCall> EngineCallOf(SystemCall message) {
  const int at = static_cast<int>(message) - static_cast<int>(MessageOf(platform::WfpCall{}));
  if (at < 0 || at >= static_cast<int>(platform::kWfpEngineCallCount)) return std::nullopt;
  return static_cast<platform::WfpCall>(at);
}
static_assert(MessageOf(platform::IpHelperCall::kGetIpForwardTable2) ==
              SystemCall::kGetIpForwardTable2);
static_assert(MessageOf(platform::WfpCall::kSessionDestroyEnumHandle) == SystemCall::kLast);

// The library a request comes from, for the counters it carries.
enum class Library : uint8_t { kIpHelper = 1, kFilteringEngine = 2 };

// On the notification channel, from the client: a callback returned, or a
// callback cancels its own registration.
enum class NotificationReply : uint8_t { kReturned = 1, kCancelInside = 2 };

// The unsigned type a value travels as.
template <typename T>
struct WireTypeOf {
  using type = std::make_unsigned_t<T>;
};
template <>
struct WireTypeOf<bool> {
  using type = uint8_t;
};
template <typename T>
requires std::is_enum_v<T>
struct WireTypeOf<T> {
  using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};
template <typename T>
using WireType = typename WireTypeOf<T>::type;

class MessageWriter {
 public:
  template <typename... T>
  void operator()(const T&... values) {
    (value(values), ...);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  template <typename T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
  void value(T v) {
    using U = WireType<T>;
    const U u = static_cast<U>(v);
    for (size_t i = 0; i < sizeof(U); ++i) bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  template <typename T, size_t N>
  void value(const std::array<T, N>& a) {
    for (const T& item : a) value(item);
  }
  void value(const std::string& s) { sequence(s); }
  void value(const std::u16string& s) { sequence(s); }
  template <typename T>
  void value(const std::vector<T>& v) {
    sequence(v);
  }
  template <typename T>
  void value(const std::optional<T>& v) {
    value(v.has_value());
    if (v) value(*v);
  }
  template <typename T>
  requires std::is_class_v<T>
  void value(const T& record) { Fields(*this, record); }

 private:
  template <typename S>
  void sequence(const S& s) {
    value(static_cast<uint32_t>(s.size()));
    for (const auto& item : s) value(item);
  }
  std::vector<uint8_t> bytes_;
};

class MessageReader {
 public:
  MessageReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MessageReader(const std::vector<uint8_t>& bytes)
      : MessageReader(bytes.data(), bytes.size()) {}

  template <typename... T>
  bool operator()(T&... values) {
    (value(values), ...);
    return !failed_;
  }
  bool Failed() const { return failed_; }
  // Whether every byte was read and nothing failed.
  bool Complete() const { return !failed_ && at_ == size_; }

  template <typename T>
  requires std::is_integral_v<T> || std::is_enum_v<T>
  void value(T& v) {
    using U = WireType<T>;
    U u = 0;
    if (take(sizeof(U))) {
      for (size_t i = 0; i < sizeof(U); ++i)
        u |= static_cast<U>(U{data_[at_ - sizeof(U) + i]} << (8 * i));
    }
    if constexpr (std::is_same_v<T, bool>) {
      v = u != 0;
    } else {
      v = static_cast<T>(u);
    }
  }
  template <typename T, size_t N>
  void value(std::array<T, N>& a) {
    for (T& item : a) value(item);
  }
  void value(std::string& s) { sequence(s); }
  void value(std::u16string& s) { sequence(s); }
  template <typename T>
  void value(std::vector<T>& v) {
    sequence(v);
  }
  template <typename T>
  void value(std::optional<T>& v) {
    bool present = false;
    value(present);
    v.reset();
    if (!present || failed_) return;
    // Read into a value of its own: GCC 12 takes a string read straight
    // into the optional for one used before it was made.
    T item{};
    value(item);
    v = std::move(item);
  }
  template <typename T>
  requires std::is_class_v<T>
  void value(T& record) { Fields(*this, record); }

 private:
  bool take(size_t n) {
    if (failed_ || size_ - at_ < n) {
      failed_ = true;
      return false;
    }
    at_ += n;
    return true;
  }
  template <typename S>
  void sequence(S& s) {
    s.clear();
    uint32_t count = 0;
    value(count);
    // Every item takes at least one byte: a count beyond what is left is a
    // broken message, not a reason to allocate.
    if (count > size_ - at_) {
      failed_ = true;
      return;
    }
    for (uint32_t i = 0; i < count && !failed_; ++i) {
      typename S::value_type item{};
      value(item);
      s.push_back(std::move(item));
    }
  }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool failed_ = false;
};

// The fields of each record, in the order they travel. One function serves
// both directions: `c` is a MessageWriter or a MessageReader.
template <typename T, typename U>
concept RecordOf = std::is_same_v<std::remove_const_t<T>, U>;

template <typename C, RecordOf<platform::SocketAddress> T>
void Fields(C& c, T& r) {
  c(r.family, r.bytes, r.scope_id);
}
template <typename C, RecordOf<platform::AddressPrefix> T>
void Fields(C& c, T& r) {
  c(r.prefix, r.prefix_length);
}
template <typename C, RecordOf<platform::RouteRow> T>
void Fields(C& c, T& r) {
  c(r.interface_luid, r.interface_index, r.destination, r.next_hop, r.site_prefix_length,
    r.valid_lifetime, r.preferred_lifetime, r.metric, r.protocol, r.loopback,
    r.autoconfigure_address, r.publish, r.immortal, r.age, r.origin);
}
template <typename C, RecordOf<platform::UnicastAddressRow> T>
void Fields(C& c, T& r) {
  c(r.address, r.interface_luid, r.interface_index, r.prefix_origin, r.suffix_origin,
    r.valid_lifetime, r.preferred_lifetime, r.on_link_prefix_length, r.skip_as_source, r.dad_state,
    r.scope_id, r.creation_time_stamp);
}
template <typename C, RecordOf<platform::IpInterfaceRow> T>
void Fields(C& c, T& r) {
  c(r.family, r.interface_luid, r.interface_index, r.max_reassembly_size, r.interface_identifier,
    r.min_router_advertisement_interval, r.max_router_advertisement_interval, r.advertising_enabled,
    r.forwarding_enabled, r.weak_host_send, r.weak_host_receive, r.use_automatic_metric,
    r.use_neighbor_unreachability_detection, r.managed_address_configuration_supported,
    r.other_stateful_configuration_supported, r.advertise_default_route,
    r.router_discovery_behavior, r.dad_transmits, r.base_reachable_time, r.retransmit_time,
    r.path_mtu_discovery_timeout, r.link_local_address_behavior, r.link_local_address_timeout,
    r.zone_indices, r.site_prefix_length, r.metric, r.nl_mtu, r.connected,
    r.supports_wake_up_patterns, r.supports_neighbor_discovery, r.supports_router_discovery,
    r.reachable_time, r.transmit_offload, r.receive_offload, r.disable_default_routes);
}
template <typename C, RecordOf<platform::InterfaceRow> T>
void Fields(C& c, T& r) {
  c(r.interface_luid, r.interface_index, r.alias, r.mtu, r.oper_status);
}
template <typename C, RecordOf<platform::AdapterUnicastAddress> T>
void Fields(C& c, T& r) {
  c(r.length, r.sockaddr, r.on_link_prefix_length);
}
template <typename C, RecordOf<platform::AdapterAddresses> T>
void Fields(C& c, T& r) {
  c(r.luid, r.oper_status, r.has_friendly_name, r.friendly_name, r.unicast);
}
template <typename C, RecordOf<platform::InterfaceGuid> T>
void Fields(C& c, T& r) {
  c(r.bytes);
}
template <typename C, RecordOf<platform::DnsInterfaceSettings> T>
void Fields(C& c, T& r) {
  c(r.version, r.flags, r.name_server, r.search_list);
}
template <typename C, RecordOf<platform::WfpGuid> T>
void Fields(C& c, T& r) {
  c(r.data1, r.data2, r.data3, r.data4);
}
template <typename C, RecordOf<platform::WfpDisplayData> T>
void Fields(C& c, T& r) {
  c(r.name, r.description);
}
template <typename C, RecordOf<platform::WfpValue> T>
void Fields(C& c, T& r) {
  c(r.type, r.number, r.second, r.bytes16, r.bytes16High, r.blob, r.rangeType);
}
template <typename C, RecordOf<platform::WfpFilterCondition> T>
void Fields(C& c, T& r) {
  c(r.fieldKey, r.matchType, r.conditionValue);
}
template <typename C, RecordOf<platform::WfpAction> T>
void Fields(C& c, T& r) {
  c(r.type, r.filterType);
}
template <typename C, RecordOf<platform::WfpSession> T>
void Fields(C& c, T& r) {
  c(r.sessionKey, r.displayData, r.flags, r.txnWaitTimeoutInMSec);
}
template <typename C, RecordOf<platform::WfpSessionEntry> T>
void Fields(C& c, T& r) {
  c(r.session, r.processId, r.userName, r.kernelMode);
}
template <typename C, RecordOf<platform::WfpEnumHandle> T>
void Fields(C& c, T& r) {
  c(r.value);
}
template <typename C, RecordOf<platform::WfpProvider> T>
void Fields(C& c, T& r) {
  c(r.providerKey, r.displayData, r.flags, r.providerData, r.serviceName);
}
template <typename C, RecordOf<platform::WfpSublayer> T>
void Fields(C& c, T& r) {
  c(r.subLayerKey, r.displayData, r.flags, r.providerKey, r.providerData, r.weight);
}
template <typename C, RecordOf<platform::WfpFilter> T>
void Fields(C& c, T& r) {
  c(r.filterKey, r.displayData, r.flags, r.providerKey, r.providerData, r.layerKey, r.subLayerKey,
    r.weight, r.filterConditions, r.action);
}

// The memory a library has handed out and not yet had back, and the wrong
// frees it has seen: sent with every request of that library, so the system
// process shows them with its state.
struct LibraryCounters {
  uint32_t outstanding = 0;
  uint32_t wrong_frees = 0;
};

// A request: the call, the client's pid, the library's counters of memory
// handed out and not yet given back, and of wrong frees; then the call's
// arguments.
struct RequestHeader {
  SystemCall call = SystemCall::kHello;
  uint32_t pid = 0;
  Library library = Library::kIpHelper;
  uint32_t outstanding = 0;
  uint32_t wrong_frees = 0;
};
template <typename C, RecordOf<RequestHeader> T>
void Fields(C& c, T& r) {
  c(r.call, r.pid, r.library, r.outstanding, r.wrong_frees);
}

// A change notification, system process to client: the client's own number
// for the registration, the type, and the row when there is one.
struct NotificationMessage {
  uint32_t cookie = 0;
  uint32_t type = 0;
  std::optional<platform::IpInterfaceRow> interface_row;
  std::optional<platform::RouteRow> route_row;
};
template <typename C, RecordOf<NotificationMessage> T>
void Fields(C& c, T& r) {
  c(r.cookie, r.type, r.interface_row, r.route_row);
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, of a GUID's bytes in
// memory order.
std::string GuidText(const platform::InterfaceGuid& guid);

// The name of a call as the state files list it.
const char* SystemCallName(SystemCall call);

}  // namespace orvel::standin
