#include "standins/system/ip_helper_requests.h"

#include <mutex>
#include <optional>
#include <utility>

#include "standins/system/system_clients.h"

namespace orvel::standin {
namespace {

using platform::IpHelperCall;

// A table of the family the request names.
template <typename Read>
RequestReply tableOfFamily(MessageReader& in, Read read) {
  RequestReply r;
  uint16_t family = 0;
  in(family);
  auto rows = read(family);
  r.code = CodeOf(rows);
  if (rows.ok()) r.payload(*rows);
  return r;
}

// A call that changes the row the request carries.
template <typename Row, typename Write>
RequestReply writeRow(MessageReader& in, Write write) {
  RequestReply r;
  Row row;
  in(row);
  r.code = CodeOf(write(row));
  return r;
}

// A row with the system's defaults.
template <typename Row>
RequestReply initialized(const Row& row) {
  RequestReply r;
  r.payload(row);
  return r;
}

RequestReply handleGetIpForwardTable2(SystemState& s, const RequestHeader&, MessageReader& in) {
  return tableOfFamily(in, [&](uint16_t family) { return s.stack.GetIpForwardTable2(family); });
}

RequestReply handleInitializeIpForwardEntry(SystemState& s, const RequestHeader&, MessageReader&) {
  return initialized(s.stack.InitializeIpForwardEntry());
}

RequestReply handleCreateIpForwardEntry2(SystemState& s, const RequestHeader&, MessageReader& in) {
  return writeRow<platform::RouteRow>(
      in, [&](const platform::RouteRow& row) { return s.stack.CreateIpForwardEntry2(row); });
}

RequestReply handleDeleteIpForwardEntry2(SystemState& s, const RequestHeader&, MessageReader& in) {
  return writeRow<platform::RouteRow>(
      in, [&](const platform::RouteRow& row) { return s.stack.DeleteIpForwardEntry2(row); });
}

RequestReply handleGetUnicastIpAddressTable(SystemState& s, const RequestHeader&,
                                            MessageReader& in) {
  return tableOfFamily(in,
                       [&](uint16_t family) { return s.stack.GetUnicastIpAddressTable(family); });
}

RequestReply handleInitializeUnicastIpAddressEntry(SystemState& s, const RequestHeader&,
                                                   MessageReader&) {
  return initialized(s.stack.InitializeUnicastIpAddressEntry());
}

RequestReply handleCreateUnicastIpAddressEntry(SystemState& s, const RequestHeader&,
                                               MessageReader& in) {
  return writeRow<platform::UnicastAddressRow>(in, [&](const platform::UnicastAddressRow& row) {
    return s.stack.CreateUnicastIpAddressEntry(row);
  });
}

RequestReply handleDeleteUnicastIpAddressEntry(SystemState& s, const RequestHeader&,
                                               MessageReader& in) {
  return writeRow<platform::UnicastAddressRow>(in, [&](const platform::UnicastAddressRow& row) {
    return s.stack.DeleteUnicastIpAddressEntry(row);
  });
}

RequestReply handleInitializeIpInterfaceEntry(SystemState& s, const RequestHeader&,
                                              MessageReader&) {
  return initialized(s.stack.InitializeIpInterfaceEntry());
}

RequestReply handleGetIpInterfaceEntry(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  platform::IpInterfaceRow key;
  in(key);
  auto row = s.stack.GetIpInterfaceEntry(key);
  r.code = CodeOf(row);
  if (row.ok()) r.payload(*row);
  return r;
}

RequestReply handleSetIpInterfaceEntry(SystemState& s, const RequestHeader&, MessageReader& in) {
  return writeRow<platform::IpInterfaceRow>(
      in, [&](const platform::IpInterfaceRow& row) { return s.stack.SetIpInterfaceEntry(row); });
}

// The row goes with the interface's GUID, which MIB_IF_ROW2 carries too.
RequestReply handleGetIfEntry2(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  uint64_t luid = 0;
  in(luid);
  auto row = s.stack.GetIfEntry2(luid);
  r.code = CodeOf(row);
  platform::InterfaceGuid guid;
  if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) guid = *g;
  if (row.ok()) r.payload(*row, guid);
  return r;
}

// Each row with its interface's GUID, which MIB_IF_ROW2 carries.
RequestReply handleGetIfTable2(SystemState& s, const RequestHeader&, MessageReader&) {
  RequestReply r;
  auto rows = s.stack.GetIfTable2();
  r.code = CodeOf(rows);
  if (!rows.ok()) return r;
  std::vector<platform::InterfaceGuid> guids;
  for (const auto& row : *rows) {
    auto g = s.stack.ConvertInterfaceLuidToGuid(row.interface_luid);
    guids.push_back(g.ok() ? *g : platform::InterfaceGuid{});
  }
  r.payload(*rows, guids);
  return r;
}

RequestReply handleConvertInterfaceAliasToLuid(SystemState& s, const RequestHeader&,
                                               MessageReader& in) {
  RequestReply r;
  std::string alias;
  in(alias);
  auto luid = s.stack.ConvertInterfaceAliasToLuid(alias);
  r.code = CodeOf(luid);
  if (luid.ok()) r.payload(*luid);
  return r;
}

// Each adapter with its interface row and GUID, for the members of
// IP_ADAPTER_ADDRESSES that come from them.
RequestReply handleGetAdaptersAddresses(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  uint16_t family = 0;
  uint32_t flags = 0;
  in(family, flags);
  auto adapters = s.stack.GetAdaptersAddresses(family, flags);
  r.code = CodeOf(adapters);
  if (!adapters.ok()) return r;
  r.payload(static_cast<uint32_t>(adapters->size()));
  for (const auto& a : *adapters) {
    std::optional<platform::InterfaceGuid> guid;
    if (auto g = s.stack.ConvertInterfaceLuidToGuid(a.luid); g.ok()) guid = *g;
    r.payload(a, s.stack.Interface(a.luid), guid);
  }
  return r;
}

RequestReply handleConvertInterfaceLuidToGuid(SystemState& s, const RequestHeader&,
                                              MessageReader& in) {
  RequestReply r;
  uint64_t luid = 0;
  in(luid);
  auto guid = s.stack.ConvertInterfaceLuidToGuid(luid);
  r.code = CodeOf(guid);
  if (guid.ok()) r.payload(*guid);
  return r;
}

RequestReply handleSetInterfaceDnsSettings(SystemState& s, const RequestHeader&,
                                           MessageReader& in) {
  RequestReply r;
  platform::InterfaceGuid guid;
  platform::DnsInterfaceSettings settings;
  in(guid, settings);
  r.code = CodeOf(s.stack.SetInterfaceDnsSettings(guid, settings));
  return r;
}

RequestReply handleGetInterfaceDnsSettings(SystemState& s, const RequestHeader&,
                                           MessageReader& in) {
  RequestReply r;
  platform::InterfaceGuid guid;
  uint64_t flags = 0;
  in(guid, flags);
  auto settings = s.stack.GetInterfaceDnsSettings(guid, flags);
  r.code = CodeOf(settings);
  if (settings.ok()) r.payload(*settings);
  return r;
}

// Registers for the notifications of the family the request names, each
// sent to the client under its own number for the registration; the
// registration is kept with its client, so that it goes when the client
// does, and its handle goes back.
template <typename Row, typename Register>
RequestReply registration(SystemState& s, const RequestHeader& h, MessageReader& in,
                          const char* kind, std::optional<Row> NotificationMessage::*carried,
                          Register register_for) {
  RequestReply r;
  uint16_t family = 0;
  uint32_t cookie = 0;
  in(family, cookie);
  const uint32_t pid = h.pid;
  auto handle = register_for(family, [&s, pid, cookie, carried](const Row* row, uint32_t type) {
    NotificationMessage m{cookie, type, {}, {}};
    if (row != nullptr) m.*carried = *row;
    Deliver(s, pid, m);
  });
  r.code = CodeOf(handle);
  if (!handle.ok()) return r;
  std::lock_guard lock(s.mutex);
  s.registrations[*handle] = Registration{kind, family, pid};
  ClientOf(s, pid).registrations.insert(*handle);
  r.payload(static_cast<uint64_t>(*handle));
  return r;
}

RequestReply handleNotifyIpInterfaceChange(SystemState& s, const RequestHeader& h,
                                           MessageReader& in) {
  return registration<platform::IpInterfaceRow>(
      s, h, in, "interface", &NotificationMessage::interface_row,
      [&](uint16_t family, platform::IpInterfaceChangeCallback callback) {
        return s.stack.NotifyIpInterfaceChange(family, std::move(callback));
      });
}

RequestReply handleNotifyRouteChange2(SystemState& s, const RequestHeader& h, MessageReader& in) {
  return registration<platform::RouteRow>(
      s, h, in, "route", &NotificationMessage::route_row,
      [&](uint16_t family, platform::RouteChangeCallback callback) {
        return s.stack.NotifyRouteChange2(family, std::move(callback));
      });
}

RequestReply handleCancelMibChangeNotify2(SystemState& s, const RequestHeader& h,
                                          MessageReader& in) {
  RequestReply r;
  uint64_t handle = 0;
  in(handle);
  r.code = CodeOf(s.stack.CancelMibChangeNotify2(handle));
  if (r.code == 0) {
    std::lock_guard lock(s.mutex);
    s.registrations.erase(handle);
    ClientOf(s, h.pid).registrations.erase(handle);
  }
  return r;
}

// By the port's table: a call added there needs its handler above.
constexpr RequestHandler kIpHelperHandlers[] = {
#define ORVEL_IP_HELPER_HANDLER(name, writes) &handle##name,
    ORVEL_IP_HELPER_CALLS(ORVEL_IP_HELPER_HANDLER)
#undef ORVEL_IP_HELPER_HANDLER
};

}  // namespace

RequestReply HandleIpHelperRequest(IpHelperCall call, SystemState& s, const RequestHeader& h,
                                   MessageReader& in) {
  return kIpHelperHandlers[static_cast<size_t>(call)](s, h, in);
}

}  // namespace orvel::standin
