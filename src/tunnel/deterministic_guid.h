// The adapter GUID the tunnel asks the driver for. It is derived from the
// configuration, so the same tunnel gets the same adapter (and Windows keeps
// its network profile) across restarts and reinstalls.
#pragma once

#include <string>
#include <string_view>

#include "conf/config.h"
#include "platform/libraries/wireguard_driver.h"

namespace orvel::tunnel {

// The hash label of each mode. Changing either changes every adapter GUID.
inline constexpr std::string_view kFixedGUIDLabel =
    "Orvel adapter GUID, fixed mode (name only), v1.";
inline constexpr std::string_view kKeyedGUIDLabel =
    "Orvel adapter GUID, keyed mode (name, keys, peers), v1.";

// The process-wide fixed-GUID switch: on, only the tunnel name counts, so
// the GUID survives key and peer changes. Off until set; set once at start-up
// before any GUID is computed.
void SetFixedGUIDMode(bool on);
bool FixedGUIDMode();

// The GUID for `config` in the mode of the switch.
platform::AdapterGuid deterministicGUID(const conf::Config& config);
// The GUID for `config` in the given mode.
platform::AdapterGuid deterministicGUID(const conf::Config& config, bool fixed_guid);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GuidString(const platform::AdapterGuid& guid);

}  // namespace orvel::tunnel
