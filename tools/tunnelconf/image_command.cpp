/*
 * Turns a configuration file into the binary image for the driver and writes it to standard
 * output. Messages go to standard error, so they never mix with the image bytes.
 */
#include <cstdio>

#include "commands.h"
#include "conf/driver_image.h"
#include "conf/resolve.h"
#include "load.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace orvel::tools::tunnelconf {

int ImageCommand(const std::vector<std::string>& args) {
  bool resolve = false;
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (arg == "--resolve") {
      resolve = true;
    } else {
      // An unknown option lands here too and, next to a real file, makes two entries and so the
      // usage message.
      files.push_back(arg);
    }
  }
  if (files.size() != 1) {
    std::fprintf(stderr, "usage: tunnelconf image FILE [--resolve]\n");
    return kUsageStatus;
  }
  std::optional<conf::Config> config = LoadAsService(files[0]);
  if (!config) return 1;
  if (resolve) {
    // Not started by the service manager, so never "at boot".
    Status resolved =
        conf::ResolveEndpoints(*config, conf::ResolveEnvironment::System([] { return false; }));
    if (!resolved.ok()) {
      std::fprintf(stderr, "%s\n", resolved.error().Message().c_str());
      return 1;
    }
  }
  const conf::DriverConfiguration image = conf::ToDriverConfiguration(*config);
#ifdef _WIN32
  // Raw bytes: no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // fwrite may only fill the buffer, so a full disk can first show up in the flush.
  if (std::fwrite(image.image.data(), 1, image.size, stdout) != image.size ||
      std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tunnelconf: writing the image failed\n");
    return 1;
  }
  return 0;
}

}  // namespace orvel::tools::tunnelconf
