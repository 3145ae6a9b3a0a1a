// The filtering engine's records read the way the engine reads them: field
// by field from the Windows layout, into the simulated engine's value types.
// Written apart from the program's own encoders, so a record the program
// builds wrongly shows here as a wrong value or a refusal.
#pragma once

#include <windows.h>
// The filtering headers need the Windows types above.
#include <fwpmu.h>

#include <cstdint>

#include "base/result.h"
#include "platform/net/wfp.h"

namespace orvel::standin {

// The engine's refusal of a null display name.
inline constexpr uint32_t kFwpENullDisplayName = 0x80320023;
// The engine's refusal of a value it cannot read (a null pointer where the
// type needs data, a range whose ends differ in type, an unknown type).
inline constexpr uint32_t kFwpEInvalidParameter = 0x80320035;

platform::WfpGuid DecodeGuid(const GUID& guid);
Result<platform::WfpSession> DecodeSession(const FWPM_SESSION0& session);
// A session as an enumeration lists it: the record and the engine's members.
Result<platform::WfpSessionEntry> DecodeSessionEntry(const FWPM_SESSION0& session);
Result<platform::WfpProvider> DecodeProvider(const FWPM_PROVIDER0& provider);
Result<platform::WfpSublayer> DecodeSublayer(const FWPM_SUBLAYER0& sublayer);
Result<platform::WfpFilter> DecodeFilter(const FWPM_FILTER0& filter);
Result<platform::WfpValue> DecodeConditionValue(const FWP_CONDITION_VALUE0& value);

}  // namespace orvel::standin
