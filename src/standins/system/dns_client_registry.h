// The registry half of DNS on a Windows 10 older than version 2004, as the
// simulated system process plays it: Windows makes each adapter's
// interface keys under Tcpip and Tcpip6 when the adapter appears, a
// program writes "NameServer" and "SearchList" there, and the DNS client,
// told that its parameters changed, takes them into effect.
#pragma once

#include <string>

#include "platform/net/ip_helper.h"
#include "standins/system/system_state.h"

namespace orvel::standin {

// Makes the adapter's interface keys of both families, as Windows does for
// a new adapter; values already there stay.
void CreateInterfaceKeys(const platform::InterfaceGuid& guid);

// The DNS client's reading after a parameter change: the values of every
// present adapter's interface keys, put into the IP stack's DNS settings
// of that family (a value that is not there leaves its setting as it is).
// Returns what it applied, for the state file. `s.mutex` held.
std::string ApplyRegistryDns(SystemState& s);

}  // namespace orvel::standin
