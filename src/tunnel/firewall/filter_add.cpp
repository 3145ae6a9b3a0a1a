/*
 * Turns one rule's parameters into a filter record through newFilter and adds it to the engine in
 * the given session.
 */
#include "tunnel/firewall/filter_add.h"

#include <utility>

#include "tunnel/firewall/firewall_error.h"

namespace orvel::firewall {

Status addFilter(platform::Wfp& wfp, platform::WfpEngineHandle session, const baseObjects& objects,
                 uint8_t weight, std::string_view name, const platform::WfpGuid& layer,
                 uint32_t action, const std::vector<platform::WfpFilterCondition>& conditions,
                 uint32_t flags, std::source_location location) {
  auto filter = newFilter(objects, weight, name, layer, action, conditions, flags);
  if (!filter.ok()) return wrapErr(std::move(filter).error(), location);
  auto id = wfp.FilterAdd(session, *filter);
  // Passing location on keeps the rule's own call site in the error; the default argument would
  // name this line.
  if (!id.ok()) return wrapErr(std::move(id).error(), location);
  return Ok();
}

}  // namespace orvel::firewall
