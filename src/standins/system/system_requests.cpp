#include "standins/system/system_requests.h"

#include <mutex>
#include <string>
#include <vector>

#include "standins/system/dns_client_registry.h"
#include "standins/system/system_clients.h"

namespace orvel::standin {
namespace {

RequestReply handleIpHelper(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  RequestReply r;
  auto& stack = s.stack;
  switch (h.call) {
    case SystemCall::kGetIpForwardTable2: {
      uint16_t family = 0;
      in(family);
      auto rows = stack.GetIpForwardTable2(family);
      r.code = CodeOf(rows);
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
          CodeOf(h.call == SystemCall::kCreateIpForwardEntry2 ? stack.CreateIpForwardEntry2(row)
                                                              : stack.DeleteIpForwardEntry2(row));
      break;
    }
    case SystemCall::kGetUnicastIpAddressTable: {
      uint16_t family = 0;
      in(family);
      auto rows = stack.GetUnicastIpAddressTable(family);
      r.code = CodeOf(rows);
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
      r.code = CodeOf(h.call == SystemCall::kCreateUnicastIpAddressEntry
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
      r.code = CodeOf(row);
      if (row.ok()) r.payload(*row);
      break;
    }
    case SystemCall::kSetIpInterfaceEntry: {
      platform::IpInterfaceRow row;
      in(row);
      r.code = CodeOf(stack.SetIpInterfaceEntry(row));
      break;
    }
    case SystemCall::kGetIfEntry2: {
      uint64_t luid = 0;
      in(luid);
      auto row = stack.GetIfEntry2(luid);
      r.code = CodeOf(row);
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
      r.code = CodeOf(adapters);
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
      r.code = CodeOf(guid);
      if (guid.ok()) r.payload(*guid);
      break;
    }
    case SystemCall::kSetInterfaceDnsSettings: {
      platform::InterfaceGuid guid;
      platform::DnsInterfaceSettings settings;
      in(guid, settings);
      r.code = CodeOf(stack.SetInterfaceDnsSettings(guid, settings));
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
                      Deliver(s, pid, m);
                    })
              : stack.NotifyRouteChange2(
                    family, [&s, pid, cookie](const platform::RouteRow* row, uint32_t type) {
                      standin::NotificationMessage m{cookie, type, {}, {}};
                      if (row != nullptr) m.route_row = *row;
                      Deliver(s, pid, m);
                    });
      r.code = CodeOf(handle);
      if (handle.ok()) {
        std::lock_guard lock(s.mutex);
        const char* kind = h.call == SystemCall::kNotifyIpInterfaceChange ? "interface" : "route";
        s.registrations[*handle] = standin::Registration{kind, family, pid};
        ClientOf(s, pid).registrations.insert(*handle);
        r.payload(static_cast<uint64_t>(*handle));
      }
      break;
    }
    case SystemCall::kCancelMibChangeNotify2: {
      uint64_t handle = 0;
      in(handle);
      r.code = CodeOf(stack.CancelMibChangeNotify2(handle));
      if (r.code == 0) {
        std::lock_guard lock(s.mutex);
        s.registrations.erase(handle);
        ClientOf(s, h.pid).registrations.erase(handle);
      }
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

RequestReply handleAdapters(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  RequestReply r;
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
        ClientOf(s, h.pid).adapters.insert(luid);
        if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
          s.gone_adapters.erase(standin::GuidText(*g));
          // Before the IP interfaces: their keys are there when a program
          // learns of them.
          CreateInterfaceKeys(*g);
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
      ClientOf(s, h.pid).adapters.erase(luid);
      break;
    }
    case SystemCall::kDriverReport: {
      std::string report;
      in(report);
      std::lock_guard lock(s.mutex);
      ClientOf(s, h.pid).driver_report = report;
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

RequestReply handleEngine(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  RequestReply r;
  auto& engine = s.engine;
  uint64_t handle = 0;
  switch (h.call) {
    case SystemCall::kFwpmEngineOpen0: {
      std::optional<std::u16string> server;
      uint32_t authn = 0;
      platform::WfpSession session;
      in(server, authn, session);
      auto opened = engine.EngineOpen(server, authn, session);
      r.code = CodeOf(opened);
      if (opened.ok()) {
        std::lock_guard lock(s.mutex);
        s.session_owners[opened->value] = h.pid;
        ClientOf(s, h.pid).sessions.insert(opened->value);
        r.payload(opened->value);
      }
      break;
    }
    case SystemCall::kFwpmEngineClose0:
      in(handle);
      r.code = CodeOf(engine.EngineClose(EngineOf(handle)));
      if (r.code == 0) {
        std::lock_guard lock(s.mutex);
        ClientOf(s, h.pid).sessions.erase(handle);
      }
      break;
    case SystemCall::kFwpmTransactionBegin0: {
      uint32_t flags = 0;
      in(handle, flags);
      r.code = CodeOf(engine.TransactionBegin(EngineOf(handle), flags));
      break;
    }
    case SystemCall::kFwpmTransactionCommit0:
      in(handle);
      r.code = CodeOf(engine.TransactionCommit(EngineOf(handle)));
      break;
    case SystemCall::kFwpmTransactionAbort0:
      in(handle);
      r.code = CodeOf(engine.TransactionAbort(EngineOf(handle)));
      break;
    case SystemCall::kFwpmProviderAdd0: {
      platform::WfpProvider provider;
      in(handle, provider);
      r.code = CodeOf(engine.ProviderAdd(EngineOf(handle), provider));
      std::lock_guard lock(s.mutex);
      if (r.code == 0) s.object_sessions[platform::WfpGuidString(provider.providerKey)] = handle;
      break;
    }
    case SystemCall::kFwpmSubLayerAdd0: {
      platform::WfpSublayer sublayer;
      in(handle, sublayer);
      r.code = CodeOf(engine.SubLayerAdd(EngineOf(handle), sublayer));
      std::lock_guard lock(s.mutex);
      if (r.code == 0) s.object_sessions[platform::WfpGuidString(sublayer.subLayerKey)] = handle;
      break;
    }
    case SystemCall::kFwpmFilterAdd0: {
      platform::WfpFilter filter;
      in(handle, filter);
      auto id = engine.FilterAdd(EngineOf(handle), filter);
      r.code = CodeOf(id);
      if (id.ok()) r.payload(*id);
      break;
    }
    case SystemCall::kFwpmGetAppIdFromFileName0: {
      std::u16string name;
      in(name);
      auto id = engine.GetAppIdFromFileName(name);
      r.code = CodeOf(id);
      if (id.ok()) r.payload(*id);
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

}  // namespace

RequestReply HandleRequest(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  if (h.call >= SystemCall::kFwpmEngineOpen0) return handleEngine(s, h, in);
  if (h.call >= SystemCall::kAddAdapter) return handleAdapters(s, h, in);
  return handleIpHelper(s, h, in);
}

}  // namespace orvel::standin
