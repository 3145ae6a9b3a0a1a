// Linux has no Windows access tokens: every call reports that the request is
// not supported, the way Windows reports a missing facility.
#include "platform/security/token.h"
#include "platform/windows_errors.h"

namespace orvel::platform {
namespace {

class PosixTokenApi final : public TokenApi {
 public:
  Result<uint64_t> LookupPrivilegeLuid(std::string_view) override {
    return Error::FromWindows(kErrorNotSupported);
  }
  Result<std::unique_ptr<AccessToken>> OpenProcessToken(uint32_t) override {
    return Error::FromWindows(kErrorNotSupported);
  }
};

}  // namespace

TokenApi& SystemTokenApi() {
  static PosixTokenApi api;
  return api;
}

}  // namespace orvel::platform
