/*
 * Builds what the rule groups stand on: a session, a transaction around their work, and the
 * provider and sublayer that their filter records point to. The session comes first, since the
 * transaction and both base objects are added through its handle. registerBaseObjects then yields
 * the two keys that newFilter copies into each record. Engine failures go through wrapErr where
 * they are detected, and callers pass them on. No state is kept here, so the caller holds the
 * handle and has to close it.
 */
#include "tunnel/firewall/session.h"

#include <utility>

#include "base/utf.h"
#include "platform/net/wfp_keys.h"
#include "platform/windows_errors.h"
#include "tunnel/firewall/firewall_error.h"

namespace orvel::firewall {
namespace {

// As the transaction wait timeout, all bits set means no limit: beginning a transaction waits for
// another session's to end instead of failing.
constexpr uint32_t kWaitWithoutLimit = 0xFFFFFFFF;
// The highest 16-bit weight, which puts this sublayer ahead of those with lower weights when the
// engine evaluates a layer.
constexpr uint16_t kSublayerWeight = 0xFFFF;

}  // namespace

Result<platform::WfpDisplayData> createWtFwpmDisplayData0(std::string_view name,
                                                          std::string_view description) {
  if (name.find('\0') != std::string_view::npos ||
      description.find('\0') != std::string_view::npos) {
    // Wrapped here, so the location names this check; callers return the error as it is.
    return wrapErr(Error::FromWindows(platform::kErrorInvalidParameter));
  }
  return platform::WfpDisplayData{Utf8ToUtf16(name), Utf8ToUtf16(description)};
}

Result<platform::WfpEngineHandle> createWfpSession(platform::Wfp& wfp) {
  auto displayData = createWtFwpmDisplayData0("WireGuard", "WireGuard dynamic session");
  if (!displayData.ok()) return std::move(displayData).error();
  platform::WfpSession session;
  session.displayData = std::move(*displayData);
  session.flags = platform::kFwpmSessionFlagDynamic;
  session.txnWaitTimeoutInMSec = kWaitWithoutLimit;
  auto engine = wfp.EngineOpen(std::nullopt, platform::kRpcCAuthnWinnt, session);
  if (!engine.ok()) return wrapErr(std::move(engine).error());
  return *engine;
}

Status runTransaction(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const std::function<Status()>& body) {
  Status begun = wfp.TransactionBegin(session, 0);
  // Nothing has been opened when the begin fails, so there is nothing to abort.
  if (!begun.ok()) return wrapErr(std::move(begun).error());
  Status ran = body();
  if (!ran.ok()) {
    (void)wfp.TransactionAbort(session);
    // An error the body has already wrapped keeps its own location; only a bare Windows error gets
    // this one. The abort's result is dropped so that it cannot hide the cause.
    return wrapErr(std::move(ran).error());
  }
  Status committed = wfp.TransactionCommit(session);
  if (!committed.ok()) {
    (void)wfp.TransactionAbort(session);
    return wrapErr(std::move(committed).error());
  }
  return Ok();
}

Result<baseObjects> registerBaseObjects(platform::Wfp& wfp, platform::WfpEngineHandle session) {
  // A failed GUID creation is not an engine error and passes unwrapped.
  auto providerKey = wfp.CreateGuid();
  if (!providerKey.ok()) return std::move(providerKey).error();
  auto filtersKey = wfp.CreateGuid();
  if (!filtersKey.ok()) return std::move(filtersKey).error();
  baseObjects objects{*providerKey, *filtersKey};

  auto providerData = createWtFwpmDisplayData0(kProviderName, "WireGuard provider");
  if (!providerData.ok()) return std::move(providerData).error();
  platform::WfpProvider provider;
  provider.providerKey = objects.provider;
  provider.displayData = std::move(*providerData);
  Status added = wfp.ProviderAdd(session, provider);
  if (!added.ok()) return wrapErr(std::move(added).error());

  auto sublayerData = createWtFwpmDisplayData0(kSublayerName, "Permissive and blocking filters");
  if (!sublayerData.ok()) return std::move(sublayerData).error();
  platform::WfpSublayer sublayer;
  sublayer.subLayerKey = objects.filters;
  sublayer.displayData = std::move(*sublayerData);
  // The sublayer refers to the provider by key, so the provider has to be added first.
  sublayer.providerKey = objects.provider;
  sublayer.weight = kSublayerWeight;
  added = wfp.SubLayerAdd(session, sublayer);
  if (!added.ok()) return wrapErr(std::move(added).error());
  return objects;
}

platform::WfpValue filterWeight(uint8_t weight) { return platform::WfpValue::Uint8(weight); }

Result<platform::WfpFilter> newFilter(const baseObjects& objects, uint8_t weight,
                                      std::string_view name, const platform::WfpGuid& layer,
                                      uint32_t action,
                                      std::vector<platform::WfpFilterCondition> conditions,
                                      uint32_t flags) {
  auto displayData = createWtFwpmDisplayData0(name, "");
  if (!displayData.ok()) return std::move(displayData).error();
  platform::WfpFilter filter;
  filter.displayData = std::move(*displayData);
  filter.flags = flags;
  filter.providerKey = objects.provider;
  filter.layerKey = layer;
  filter.subLayerKey = objects.filters;
  // The engine reads an 8-bit weight as a range and picks the exact weight inside it, so the order
  // of filters sharing one weight must not matter.
  filter.weight = filterWeight(weight);
  filter.filterConditions = std::move(conditions);
  filter.action.type = action;
  return filter;
}

}  // namespace orvel::firewall
