// The filtering session, the transaction that adds one enable's objects all
// or none, the provider and sublayer every filter hangs under, and the filter
// record the rule groups fill.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/net/wfp.h"

namespace orvel::firewall {

// The display names of the provider and the sublayer. Other software may
// use the same names: they never tell on their own that an object is ours.
inline constexpr std::string_view kProviderName = "WireGuard";
inline constexpr std::string_view kSublayerName = "WireGuard filters";

// Keys of the provider and the sublayer; drawn fresh at every enable, so no
// two enables (nor two processes) share them.
struct baseObjects {
  platform::WfpGuid provider;
  platform::WfpGuid filters;
};

// Opens a dynamic session on the local engine: whatever is added through it
// vanishes when it closes, also when the process dies without closing it.
Result<platform::WfpEngineHandle> createWfpSession(platform::Wfp& wfp);

// Runs `body` inside one read-write transaction; a failing body or commit
// aborts it, so either everything the body added is in place or nothing.
Status runTransaction(platform::Wfp& wfp, platform::WfpEngineHandle session,
                      const std::function<Status()>& body);

// Adds the provider kProviderName and the sublayer kSublayerName under
// fresh keys.
Result<baseObjects> registerBaseObjects(platform::Wfp& wfp, platform::WfpEngineHandle session);

// Display data from UTF-8 texts. A text with a NUL inside cannot be passed
// to the engine and fails.
Result<platform::WfpDisplayData> createWtFwpmDisplayData0(std::string_view name,
                                                          std::string_view description);

// An 8-bit weight: a weight range index 0..15, higher wins.
platform::WfpValue filterWeight(uint8_t weight);

// The filter record of every rule: the base objects, the weight, the name with
// an empty description, the engine's choice of key.
Result<platform::WfpFilter> newFilter(const baseObjects& objects, uint8_t weight,
                                      std::string_view name, const platform::WfpGuid& layer,
                                      uint32_t action,
                                      std::vector<platform::WfpFilterCondition> conditions,
                                      uint32_t flags = 0);

}  // namespace orvel::firewall
