// Netsieve.dll through the program's import table: the operating system
// binds both functions when it loads the program, and refuses to start it
// when the library or either function is missing.
#include "platform/libraries/netsieve.h"

#include "platform/libraries/win32/netsieve/netsieve_exports.h"

namespace orvel::platform {
namespace {

class LinkedNetsieve final : public NetsieveLibrary {
 public:
  NetsieveStatus RegisterDriver(const std::string& name) override {
    return nfapi::nf_registerDriver(name.c_str());
  }
  NetsieveStatus UnregisterDriver(const std::string& name) override {
    return nfapi::nf_unRegisterDriver(name.c_str());
  }
};

}  // namespace

NetsieveLibrary& LinkedNetsieveLibrary() {
  static LinkedNetsieve library;
  return library;
}

}  // namespace orvel::platform
