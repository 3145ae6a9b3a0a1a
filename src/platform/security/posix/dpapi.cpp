#include "platform/security/dpapi.h"

namespace orvel::platform {
namespace {

// DPAPI exists only on Windows.
class UnavailableDpapi final : public Dpapi {
 public:
  Result<UnprotectedData> CryptUnprotectData(std::string_view, uint32_t) override {
    return Error::FromWindows(50);  // ERROR_NOT_SUPPORTED
  }
};

}  // namespace

Dpapi& SystemDpapi() {
  static UnavailableDpapi dpapi;
  return dpapi;
}

}  // namespace orvel::platform
