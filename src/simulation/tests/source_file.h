// A file of the source tree, for tests that bring up its examples.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace orvel::simulation {

// The text of `relative` (to the source tree, which ctest names in
// ORVEL_TEST_SOURCE_DIR); empty when it cannot be read.
inline std::string SourceFileText(const std::string& relative) {
  const char* root = std::getenv("ORVEL_TEST_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : ".") + "/" + relative);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace orvel::simulation
