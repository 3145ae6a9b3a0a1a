// The filtering engine's records written the way the engine hands them out
// from an enumeration: an array of pointers to the records, each record
// with everything it points to (names, keys, blobs, condition values), all
// in one block that one FwpmFreeMemory0 of the array releases. Written from
// the simulated engine's value types; each is checked by reading it back
// with the engine's own reading (fwpm_decode.h).
#pragma once

#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include <vector>

#include "platform/net/wfp.h"

namespace orvel::standin {

// Each a block of the process heap (HeapFree releases it), or null when the
// heap has no room. The array has one entry per record, none for an empty
// list.
FWPM_FILTER0** EncodeFilters(const std::vector<platform::WfpFilter>& filters);
FWPM_PROVIDER0** EncodeProviders(const std::vector<platform::WfpProvider>& providers);
FWPM_SUBLAYER0** EncodeSublayers(const std::vector<platform::WfpSublayer>& sublayers);
FWPM_SESSION0** EncodeSessions(const std::vector<platform::WfpSessionEntry>& sessions);

GUID EncodeGuid(const platform::WfpGuid& guid);

}  // namespace orvel::standin
