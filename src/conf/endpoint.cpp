#include "base/format.h"
#include "conf/config.h"

namespace orvel::conf {

std::string Endpoint::String() const {
  // An IPv6 literal needs brackets so that its colons are not read as the
  // port separator.
  if (Host.find(':') != std::string::npos) return Sprintf("[%s]:%d", Host, Port);
  return Sprintf("%s:%d", Host, Port);
}

}  // namespace orvel::conf
