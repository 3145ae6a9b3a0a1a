#include "standins/system/engine_requests.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standins/system/system_clients.h"

namespace orvel::standin {
namespace {

using platform::WfpCall;

RequestReply handleEngineOpen(SystemState& s, const RequestHeader& h, MessageReader& in) {
  RequestReply r;
  std::optional<std::u16string> server;
  uint32_t authn = 0;
  platform::WfpSession session;
  in(server, authn, session);
  auto opened = s.engine.EngineOpenAs(h.pid, server, authn, session);
  r.code = CodeOf(opened);
  if (opened.ok()) {
    std::lock_guard lock(s.mutex);
    s.session_owners[opened->value] = h.pid;
    ClientOf(s, h.pid).sessions.insert(opened->value);
    r.payload(opened->value);
  }
  return r;
}

RequestReply handleEngineClose(SystemState& s, const RequestHeader& h, MessageReader& in) {
  RequestReply r;
  uint64_t handle = 0;
  in(handle);
  r.code = CodeOf(s.engine.EngineClose(EngineOf(handle)));
  if (r.code == 0) {
    std::lock_guard lock(s.mutex);
    ClientOf(s, h.pid).sessions.erase(handle);
  }
  return r;
}

RequestReply handleTransactionBegin(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  uint64_t handle = 0;
  uint32_t flags = 0;
  in(handle, flags);
  r.code = CodeOf(s.engine.TransactionBegin(EngineOf(handle), flags));
  return r;
}

// A call that names only the session.
template <typename Call>
RequestReply onSession(MessageReader& in, Call made) {
  RequestReply r;
  uint64_t handle = 0;
  in(handle);
  r.code = CodeOf(made(EngineOf(handle)));
  return r;
}

RequestReply handleTransactionCommit(SystemState& s, const RequestHeader&, MessageReader& in) {
  return onSession(in, [&](platform::WfpEngineHandle e) { return s.engine.TransactionCommit(e); });
}

RequestReply handleTransactionAbort(SystemState& s, const RequestHeader&, MessageReader& in) {
  return onSession(in, [&](platform::WfpEngineHandle e) { return s.engine.TransactionAbort(e); });
}

// A provider or sublayer added, with the session that added it for the
// state's report.
template <typename Record, typename Add>
RequestReply addKeyed(SystemState& s, MessageReader& in, platform::WfpGuid Record::*key, Add add) {
  RequestReply r;
  uint64_t handle = 0;
  Record record;
  in(handle, record);
  r.code = CodeOf(add(EngineOf(handle), record));
  std::lock_guard lock(s.mutex);
  if (r.code == 0) s.object_sessions[platform::WfpGuidString(record.*key)] = handle;
  return r;
}

RequestReply handleProviderAdd(SystemState& s, const RequestHeader&, MessageReader& in) {
  return addKeyed(s, in, &platform::WfpProvider::providerKey,
                  [&](platform::WfpEngineHandle e, const platform::WfpProvider& provider) {
                    return s.engine.ProviderAdd(e, provider);
                  });
}

RequestReply handleSubLayerAdd(SystemState& s, const RequestHeader&, MessageReader& in) {
  return addKeyed(s, in, &platform::WfpSublayer::subLayerKey,
                  [&](platform::WfpEngineHandle e, const platform::WfpSublayer& sublayer) {
                    return s.engine.SubLayerAdd(e, sublayer);
                  });
}

RequestReply handleFilterAdd(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  uint64_t handle = 0;
  platform::WfpFilter filter;
  in(handle, filter);
  auto id = s.engine.FilterAdd(EngineOf(handle), filter);
  r.code = CodeOf(id);
  if (id.ok()) r.payload(*id);
  return r;
}

RequestReply handleGetAppIdFromFileName(SystemState& s, const RequestHeader&, MessageReader& in) {
  RequestReply r;
  std::u16string name;
  in(name);
  auto id = s.engine.GetAppIdFromFileName(name);
  r.code = CodeOf(id);
  if (id.ok()) r.payload(*id);
  return r;
}

// The enumerations: a handle made on the client's session, the entries read
// from it, the handle destroyed.
template <typename Create>
RequestReply createEnum(MessageReader& in, Create create) {
  RequestReply r;
  uint64_t handle = 0;
  in(handle);
  auto made = create(EngineOf(handle));
  r.code = CodeOf(made);
  if (made.ok()) r.payload(made->value);
  return r;
}

template <typename Read>
RequestReply enumEntries(MessageReader& in, Read read) {
  RequestReply r;
  uint64_t handle = 0;
  platform::WfpEnumHandle enumHandle;
  uint32_t requested = 0;
  in(handle, enumHandle, requested);
  auto entries = read(EngineOf(handle), enumHandle, requested);
  r.code = CodeOf(entries);
  if (entries.ok()) r.payload(*entries);
  return r;
}

template <typename Destroy>
RequestReply destroyEnum(MessageReader& in, Destroy destroy) {
  RequestReply r;
  uint64_t handle = 0;
  platform::WfpEnumHandle enumHandle;
  in(handle, enumHandle);
  r.code = CodeOf(destroy(EngineOf(handle), enumHandle));
  return r;
}

#define ORVEL_ENUMERATION_HANDLERS(Kind)                                                      \
  RequestReply handle##Kind##CreateEnumHandle(SystemState& s, const RequestHeader&,           \
                                              MessageReader& in) {                            \
    return createEnum(                                                                        \
        in, [&](platform::WfpEngineHandle e) { return s.engine.Kind##CreateEnumHandle(e); }); \
  }                                                                                           \
  RequestReply handle##Kind##Enum(SystemState& s, const RequestHeader&, MessageReader& in) {  \
    return enumEntries(in, [&](platform::WfpEngineHandle e, platform::WfpEnumHandle n,        \
                               uint32_t count) { return s.engine.Kind##Enum(e, n, count); }); \
  }                                                                                           \
  RequestReply handle##Kind##DestroyEnumHandle(SystemState& s, const RequestHeader&,          \
                                               MessageReader& in) {                           \
    return destroyEnum(in, [&](platform::WfpEngineHandle e, platform::WfpEnumHandle n) {      \
      return s.engine.Kind##DestroyEnumHandle(e, n);                                          \
    });                                                                                       \
  }

ORVEL_ENUMERATION_HANDLERS(Provider)
ORVEL_ENUMERATION_HANDLERS(SubLayer)
ORVEL_ENUMERATION_HANDLERS(Filter)
ORVEL_ENUMERATION_HANDLERS(Session)
#undef ORVEL_ENUMERATION_HANDLERS

// By the port's table: an engine call added there needs its handler above.
constexpr RequestHandler kEngineHandlers[] = {
#define ORVEL_ENGINE_HANDLER(method, name, writes) &handle##method,
    ORVEL_WFP_ENGINE_CALLS(ORVEL_ENGINE_HANDLER)
#undef ORVEL_ENGINE_HANDLER
};

}  // namespace

RequestReply HandleEngineRequest(WfpCall call, SystemState& s, const RequestHeader& h,
                                 MessageReader& in) {
  return kEngineHandlers[static_cast<size_t>(call)](s, h, in);
}

}  // namespace orvel::standin
