/*
 * Hands each request to the code for its kind: filtering engine calls first, IP helper calls next,
 * and whatever neither claims to the adapter handler here. That handler keeps the IP stack, the
 * owner map and the client's own adapter set in step under the state mutex. The reply's code stays
 * 0 unless a handler sets it.
 */
#include "standins/system/system_requests.h"

#include <mutex>
#include <string>
#include <vector>

#include "standins/system/dns_client_registry.h"
#include "standins/system/engine_requests.h"
#include "standins/system/ip_helper_requests.h"
#include "standins/system/system_clients.h"

namespace orvel::standin {
namespace {

RequestReply handleAdapters(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  RequestReply r;
  switch (h.call) {
    case SystemCall::kAddAdapter: {
      uint64_t luid = 0;
      std::string alias;
      std::optional<platform::InterfaceGuid> guid;
      in(luid, alias, guid);
      {
        // The lock ends with this block, so the wait below runs without it; a callback that needed
        // the mutex could not finish while the waiting thread held it.
        std::lock_guard lock(s.mutex);
        s.stack.AddInterface(alias, 1420, platform::kIfOperStatusUp, luid, guid);
        s.adapter_owners[luid] = h.pid;
        ClientOf(s, h.pid).adapters.insert(luid);
        if (auto g = s.stack.ConvertInterfaceLuidToGuid(luid); g.ok()) {
          // An adapter that comes back under the same GUID must leave the list of gone ones, or
          // its DNS settings would be published both as live and as kept.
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
      // The GUID is looked up by LUID while the interface still exists, so this has to come before
      // RemoveInterface.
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
      // Each report replaces the client's previous one; nothing is appended.
      ClientOf(s, h.pid).driver_report = report;
      break;
    }
    default:
      r.code = ERROR_INVALID_FUNCTION;
  }
  return r;
}

}  // namespace

RequestReply HandleRequest(SystemState& s, const standin::RequestHeader& h, MessageReader& in) {
  if (auto engine = EngineCallOf(h.call)) return HandleEngineRequest(*engine, s, h, in);
  if (auto ip_helper = IpHelperCallOf(h.call)) return HandleIpHelperRequest(*ip_helper, s, h, in);
  return handleAdapters(s, h, in);
}

}  // namespace orvel::standin
