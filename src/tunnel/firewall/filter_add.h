// Adding one filter record, with its errors located at the rule that asked.
#pragma once

#include <source_location>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/net/wfp.h"
#include "tunnel/firewall/session.h"

namespace orvel::firewall {

// Builds the filter record (see newFilter) and adds it. A failure is wrapped
// with the caller's location.
Status addFilter(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                 uint8_t weight, std::string_view name, const platform::WfpGuid& layer,
                 uint32_t action, const std::vector<platform::WfpFilterCondition>& conditions,
                 uint32_t flags = 0,
                 std::source_location location = std::source_location::current());

inline platform::WfpFilterCondition condition(
    const platform::WfpGuid& field, platform::WfpValue value,
    platform::WfpMatchType match = platform::WfpMatchType::kEqual) {
  return platform::WfpFilterCondition{field, match, std::move(value)};
}

}  // namespace orvel::firewall
