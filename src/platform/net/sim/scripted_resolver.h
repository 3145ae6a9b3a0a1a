// A resolver that gives scripted answers: for each host a list of answers
// handed out in turn, the last one repeated. Unknown hosts are not found.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/resolver.h"

namespace orvel::platform::sim {

class ScriptedResolver final : public Resolver {
 public:
  using Answer = Result<std::vector<AddrInfoEntry>>;

  void Script(const std::string& host, std::vector<Answer> answers);

  Result<std::vector<AddrInfoEntry>> LookupAddrInfo(std::string_view host,
                                                    const AddrInfoHints& hints) override;

  // Every call so far, in order.
  struct Call {
    std::string host;
    AddrInfoHints hints;
  };
  std::vector<Call> Calls();

  static AddrInfoEntry V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static AddrInfoEntry V6(const std::array<uint8_t, 16>& bytes, uint32_t scope_id = 0);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<Answer>, std::less<>> answers_;
  std::map<std::string, size_t, std::less<>> served_;
  std::vector<Call> calls_;
};

}  // namespace orvel::platform::sim
