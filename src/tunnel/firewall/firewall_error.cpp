#include "tunnel/firewall/firewall_error.h"

#include <string_view>

#include "base/format.h"

namespace orvel::firewall {
namespace {

// The path below the source root, as the sources name their own files;
// the compiler may hand us an absolute build-machine path.
std::string_view sourcePath(std::string_view file) {
  size_t at = file.rfind("/src/");
  if (at != std::string_view::npos) return file.substr(at + 5);
  at = file.rfind("\\src\\");
  if (at != std::string_view::npos) return file.substr(at + 5);
  return file;
}

}  // namespace

Error wrapErr(Error err, std::source_location location) {
  if (!err.WindowsCode()) return err;
  std::string_view file = location.file_name() ? location.file_name() : "";
  if (file.empty() || location.line() == 0) {
    return Errorf("Firewall error at unknown location: %w", err);
  }
  return Errorf("Firewall error at %s:%d: %w", sourcePath(file), location.line(), err);
}

}  // namespace orvel::firewall
