/*
 * Answers name lookups from prepared lists: Script stores a host's answers, LookupAddrInfo notes
 * each question and returns the next answer, and Calls gives a copy of those notes. One mutex
 * guards all three containers.
 */
#include "platform/net/sim/scripted_resolver.h"

namespace orvel::platform::sim {

void ScriptedResolver::Script(const std::string& host, std::vector<Answer> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.insert_or_assign(host, std::move(answers));
  // Scripting a host again starts its new list from the first answer.
  served_[host] = 0;
}

Result<std::vector<AddrInfoEntry>> ScriptedResolver::LookupAddrInfo(std::string_view host,
                                                                    const AddrInfoHints& hints) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back({std::string(host), hints});
  auto it = answers_.find(host);
  if (it == answers_.end() || it->second.empty()) return Error::FromWindows(kWsaHostNotFound);
  size_t& served = served_[std::string(host)];
  // Two answers give indexes 0, 1, 1 and so on. An empty list was refused above, so size() - 1
  // cannot wrap.
  const size_t index = served < it->second.size() ? served : it->second.size() - 1;
  ++served;
  return it->second[index];
}

std::vector<ScriptedResolver::Call> ScriptedResolver::Calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

AddrInfoEntry ScriptedResolver::V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  AddrInfoEntry e;
  e.family = kAfInet;
  e.bytes[0] = a;
  e.bytes[1] = b;
  e.bytes[2] = c;
  e.bytes[3] = d;
  return e;
}

AddrInfoEntry ScriptedResolver::V6(const std::array<uint8_t, 16>& bytes, uint32_t scope_id) {
  AddrInfoEntry e;
  e.family = kAfInet6;
  e.bytes = bytes;
  e.scope_id = scope_id;
  return e;
}

}  // namespace orvel::platform::sim
