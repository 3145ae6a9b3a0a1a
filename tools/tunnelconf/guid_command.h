// "tunnelconf guid FILE": the adapter GUID the tunnel service asks the
// driver for when it runs the configuration FILE, so an administrator can
// find the adapter (or its network profile) before or after the tunnel runs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvel::tools::tunnelconf {

// `args` are the words after "guid". Prints the GUID in braces, upper case,
// and returns 0; prints the problem to `err` and returns 1 when the file
// name is not a tunnel name, 2 on wrong usage.
int GuidCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same on standard output and standard error.
int GuidCommand(const std::vector<std::string>& args);

}  // namespace orvel::tools::tunnelconf
