// What a machine holds of a tunnel against what it should hold, both read
// the same way (live_report.h): each difference a line naming the part and
// the field, with the system's value and the expected one.
#pragma once

#include <string>
#include <vector>

#include "simulation/system_snapshot.h"

namespace orvel::simulation {

// A field Windows sets itself, which the comparison leaves out: `part` is
// "v4 interface" / "v6 interface" (either family: "interface"), "address"
// or "route"; `field` is the report's name of it.
struct WindowsSetField {
  const char* part;
  const char* field;
  const char* why;
};
extern const std::vector<WindowsSetField> kWindowsSetFields;

// Lines such as
//   route 10.0.0.0/8: metric 5 on the system, 0 expected
//   filter "Block DNS outbound (IPv4)": missing
//   filter "Other": on the system, not expected
//   DNS v4: 1.1.1.1 on the system, 10.64.0.1 expected
// in the order of the report's parts; empty when they match.
std::vector<std::string> CompareSnapshots(const SystemSnapshot& system,
                                          const SystemSnapshot& expected);

}  // namespace orvel::simulation
