// Feeds arbitrary bytes to the configuration parser, both as raw file
// content of unknown encoding and as text, and checks that whatever parses
// also survives the passes the tunnel service runs next.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conf/driver_image.h"
#include "conf/parser.h"
#include "conf/resolve.h"
#include "conf/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = orvel::conf::FromWgQuickWithUnknownEncoding(text, "fuzz");
  if (config.ok()) {
    orvel::conf::DeduplicateNetworkEntries(*config);
    const auto image = orvel::conf::ToDriverConfiguration(*config);
    if (image.size != image.image.size()) __builtin_trap();
    // The canonical text must read back to the same canonical text.
    const std::string canonical = orvel::conf::ToWgQuick(*config);
    auto again = orvel::conf::FromWgQuick(canonical, "fuzz");
    if (!again.ok() || orvel::conf::ToWgQuick(*again) != canonical) __builtin_trap();
  }
  (void)orvel::conf::FromWgQuick(text, "fuzz");
  return 0;
}
