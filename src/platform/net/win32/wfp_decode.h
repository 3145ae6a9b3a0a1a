// The engine's FWPM_* records, as its enumerations hand them out, read into
// our own records. Everything is copied: the engine's arrays are given back
// with FwpmFreeMemory0 right after. A record that points nowhere where it
// should point somewhere reads as empty rather than crashing the reader.
#pragma once

#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include "platform/net/wfp.h"

namespace orvel::platform::win32 {

// FWP_VALUE0 and FWP_CONDITION_VALUE0, every data type the firewall writes;
// another type keeps only its type.
WfpValue DecodeValue(const FWP_VALUE0& value);
WfpValue DecodeConditionValue(const FWP_CONDITION_VALUE0& value);

WfpProvider DecodeProvider(const FWPM_PROVIDER0& provider);
WfpSublayer DecodeSublayer(const FWPM_SUBLAYER0& sublayer);
WfpFilter DecodeFilter(const FWPM_FILTER0& filter);
WfpSessionEntry DecodeSession(const FWPM_SESSION0& session);

}  // namespace orvel::platform::win32
