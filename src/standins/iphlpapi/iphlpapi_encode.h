// What the stand-in IP Helper hands out, laid out the way iphlpapi.dll
// does: the MIB tables (a count, then the rows, in one block that
// FreeMibTable releases) and the DNS settings record of
// GetInterfaceDnsSettings (its texts in blocks that
// FreeInterfaceDnsSettings releases). The rows are written with the writers
// of iphlpapi_decode.h; each is checked by reading it back with the readers
// there.
#pragma once

#include "standins/iphlpapi/iphlpapi_decode.h"

#include <vector>

namespace orvel::standin {

// A zero-filled block of the process heap (HeapFree releases it), or null
// when the heap has no room.
MIB_IPFORWARD_TABLE2* WriteRouteTable(const std::vector<platform::RouteRow>& rows);
MIB_UNICASTIPADDRESS_TABLE* WriteAddressTable(const std::vector<platform::UnicastAddressRow>& rows);
// `guids[i]` is the GUID of `rows[i]`.
MIB_IF_TABLE2* WriteInterfaceTable(const std::vector<platform::InterfaceRow>& rows,
                                   const std::vector<platform::InterfaceGuid>& guids);

// Fills the caller's record: version and flags as given, the name servers
// and the search list each a text in a block of the process heap of its own
// (an empty text when there is none), the other texts null. False when the
// heap has no room; then nothing is left allocated and the texts are null.
bool WriteDnsSettings(const platform::DnsInterfaceSettings& settings, DnsInterfaceSettings1* out);

}  // namespace orvel::standin
