/*
 * Turns the records a caller fills in for the filtering engine into the simulated engine's value
 * types, copying the data behind each pointer it follows. The record-level functions fill their
 * members one by one and stop at the first that cannot be read, handing its error up through
 * STANDIN_ASSIGN. A filter takes the longest path: its conditions go through DecodeConditionValue,
 * which reads masks and ranges itself and leaves every other type to the shared scalar reader. No
 * state is kept between calls, so they may come in any order.
 */
#include "standins/fwpuclnt/fwpm_decode.h"

#include <cstddef>
#include <cstring>
#include <string>

// `lhs = *expr`, or return expr's error.
#define STANDIN_CONCAT_(a, b) a##b
// The extra level lets __LINE__ turn into its number before ## pastes it. Pasted directly, each
// use would declare the same name, and two uses in one scope, as in DecodeFilter, would not
// compile.
#define STANDIN_CONCAT(a, b) STANDIN_CONCAT_(a, b)
// Expands to several statements, so it needs a braced scope and a line of its own. `lhs` may also
// be a declaration, as with the ends of a range.
#define STANDIN_ASSIGN(lhs, expr)                                 \
  auto STANDIN_CONCAT(decoded_, __LINE__) = (expr);               \
  if (!STANDIN_CONCAT(decoded_, __LINE__).ok())                   \
    return std::move(STANDIN_CONCAT(decoded_, __LINE__)).error(); \
  lhs = std::move(*STANDIN_CONCAT(decoded_, __LINE__))

namespace orvel::standin {
namespace {

using platform::WfpDataType;
using platform::WfpValue;

Error invalid() { return Error::FromWindows(kFwpEInvalidParameter); }

// Copies up to the terminating zero and leaves it out. `p` must not be null, so callers test
// first. wchar_t has 16 bits on Windows, so the cast keeps each code unit, surrogate pairs
// included.
std::u16string text(const wchar_t* p) {
  std::u16string out;
  for (; *p != 0; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// Only a null name is refused: an empty one passes. A missing description is no error and leaves
// the member at its default.
Result<platform::WfpDisplayData> displayData(const FWPM_DISPLAY_DATA0& data) {
  if (data.name == nullptr) return Error::FromWindows(kFwpENullDisplayName);
  platform::WfpDisplayData out;
  out.name = text(data.name);
  if (data.description != nullptr) out.description = text(data.description);
  return out;
}

std::vector<uint8_t> blob(const FWP_BYTE_BLOB& b) {
  // A null pointer with a size above zero is read as an empty blob, not refused.
  if (b.data == nullptr || b.size == 0) return {};
  return std::vector<uint8_t>(b.data, b.data + b.size);
}

// A SID's length from its own header: 8 bytes, then 4 per sub-authority.
std::vector<uint8_t> sidBytes(const SID* sid) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(sid);
  // The second byte is the sub-authority count: with 2 the copy takes 8 + 4 * 2 = 16 bytes.
  return std::vector<uint8_t>(bytes, bytes + 8 + 4 * size_t{bytes[1]});
}

// The members FWP_VALUE0 and FWP_CONDITION_VALUE0 share.
template <typename V>
Result<WfpValue> scalar(const V& value) {
  WfpValue out;
  // The type is carried over by number, so WfpDataType must keep the values of FWP_DATA_TYPE; the
  // encoder casts back the same way.
  out.type = static_cast<WfpDataType>(value.type);
  switch (value.type) {
    case FWP_EMPTY:
      return out;
    case FWP_UINT8:
      out.number = value.uint8;
      return out;
    case FWP_UINT16:
      out.number = value.uint16;
      return out;
    case FWP_UINT32:
      out.number = value.uint32;
      return out;
    case FWP_UINT64:
      // The union holds a 64-bit number by pointer, unlike the smaller integers, so it can be
      // null.
      if (value.uint64 == nullptr) return invalid();
      out.number = *value.uint64;
      return out;
    case FWP_BYTE_ARRAY16_TYPE:
      if (value.byteArray16 == nullptr) return invalid();
      std::memcpy(out.bytes16.data(), value.byteArray16->byteArray16, 16);
      return out;
    case FWP_BYTE_BLOB_TYPE:
      if (value.byteBlob == nullptr) return invalid();
      out.blob = blob(*value.byteBlob);
      return out;
    case FWP_SID:
      if (value.sid == nullptr) return invalid();
      // SIDs, byte blobs and security descriptors all land in `blob`; only `type` tells them apart
      // afterwards.
      out.blob = sidBytes(value.sid);
      return out;
    case FWP_SECURITY_DESCRIPTOR_TYPE:
      if (value.sd == nullptr) return invalid();
      out.blob = blob(*value.sd);
      return out;
    // A mask or a range given as the end of another range also arrives here, so ranges cannot
    // nest.
    default:
      return invalid();
  }
}

}  // namespace

platform::WfpGuid DecodeGuid(const GUID& guid) {
  platform::WfpGuid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  std::memcpy(out.data4.data(), guid.Data4, 8);
  return out;
}

Result<platform::WfpSession> DecodeSession(const FWPM_SESSION0& session) {
  platform::WfpSession out;
  out.sessionKey = DecodeGuid(session.sessionKey);
  // A session may go without a name.
  if (session.displayData.name != nullptr) out.displayData.name = text(session.displayData.name);
  if (session.displayData.description != nullptr) {
    out.displayData.description = text(session.displayData.description);
  }
  out.flags = session.flags;
  out.txnWaitTimeoutInMSec = session.txnWaitTimeoutInMSec;
  return out;
}

Result<platform::WfpSessionEntry> DecodeSessionEntry(const FWPM_SESSION0& session) {
  platform::WfpSessionEntry out;
  STANDIN_ASSIGN(out.session, DecodeSession(session));
  // The process, user and kernel-mode members are read only here: DecodeSession, which serves the
  // opening of a session, leaves them alone.
  out.processId = session.processId;
  if (session.username != nullptr) out.userName = text(session.username);
  out.kernelMode = session.kernelMode != FALSE;
  return out;
}

Result<platform::WfpProvider> DecodeProvider(const FWPM_PROVIDER0& provider) {
  platform::WfpProvider out;
  out.providerKey = DecodeGuid(provider.providerKey);
  STANDIN_ASSIGN(out.displayData, displayData(provider.displayData));
  out.flags = provider.flags;
  out.providerData = blob(provider.providerData);
  if (provider.serviceName != nullptr) out.serviceName = text(provider.serviceName);
  return out;
}

Result<platform::WfpSublayer> DecodeSublayer(const FWPM_SUBLAYER0& sublayer) {
  platform::WfpSublayer out;
  out.subLayerKey = DecodeGuid(sublayer.subLayerKey);
  STANDIN_ASSIGN(out.displayData, displayData(sublayer.displayData));
  // Windows declares the flags as 32 bits at offset 32; the MinGW record
  // declares 16 and pads, so the engine's reading is taken from the bytes.
  uint32_t flags = 0;
  // Offset 32 is the 16-byte key plus the two 8-byte text pointers of a 64-bit build. Reading only
  // 16 bits would turn flags of 0x00010001 into 1.
  std::memcpy(&flags, reinterpret_cast<const uint8_t*>(&sublayer) + 32, sizeof flags);
  out.flags = flags;
  if (sublayer.providerKey != nullptr) out.providerKey = DecodeGuid(*sublayer.providerKey);
  out.providerData = blob(sublayer.providerData);
  out.weight = sublayer.weight;
  return out;
}

Result<WfpValue> DecodeConditionValue(const FWP_CONDITION_VALUE0& value) {
  // Masks and ranges occur in condition values but not in FWP_VALUE0, so they are handled before
  // the shared reader.
  switch (value.type) {
    case FWP_V4_ADDR_MASK: {
      if (value.v4AddrMask == nullptr) return invalid();
      WfpValue out;
      out.type = WfpDataType::kV4AddrMask;
      out.number = value.v4AddrMask->addr;
      out.second = value.v4AddrMask->mask;
      return out;
    }
    case FWP_V6_ADDR_MASK: {
      if (value.v6AddrMask == nullptr) return invalid();
      WfpValue out;
      out.type = WfpDataType::kV6AddrMask;
      std::memcpy(out.bytes16.data(), value.v6AddrMask->addr, 16);
      out.second = value.v6AddrMask->prefixLength;
      return out;
    }
    case FWP_RANGE_TYPE: {
      if (value.rangeValue == nullptr) return invalid();
      const FWP_RANGE0& range = *value.rangeValue;
      // The result has one `rangeType` for both ends, so a 16-bit low end with a 32-bit high end
      // could not be represented.
      if (range.valueLow.type != range.valueHigh.type) return invalid();
      STANDIN_ASSIGN(WfpValue low, scalar(range.valueLow));
      STANDIN_ASSIGN(WfpValue high, scalar(range.valueHigh));
      WfpValue out;
      out.type = WfpDataType::kRange;
      out.rangeType = low.type;
      // Integer ends travel in `number` and `second`, 16-byte ends in the two arrays. Both pairs
      // are copied whatever the type: a 16-bit range from 80 to 443 gives number 80 and second
      // 443, and the arrays keep their defaults.
      out.number = low.number;
      out.second = high.number;
      out.bytes16 = low.bytes16;
      out.bytes16High = high.bytes16;
      return out;
    }
    default:
      return scalar(value);
  }
}

Result<platform::WfpFilter> DecodeFilter(const FWPM_FILTER0& filter) {
  platform::WfpFilter out;
  out.filterKey = DecodeGuid(filter.filterKey);
  STANDIN_ASSIGN(out.displayData, displayData(filter.displayData));
  out.flags = filter.flags;
  if (filter.providerKey != nullptr) out.providerKey = DecodeGuid(*filter.providerKey);
  out.providerData = blob(filter.providerData);
  out.layerKey = DecodeGuid(filter.layerKey);
  out.subLayerKey = DecodeGuid(filter.subLayerKey);
  STANDIN_ASSIGN(out.weight, scalar(filter.weight));
  // A null array is accepted only with a count of zero; otherwise the loop would read through it.
  if (filter.numFilterConditions > 0 && filter.filterCondition == nullptr) return invalid();
  for (UINT32 i = 0; i < filter.numFilterConditions; ++i) {
    const FWPM_FILTER_CONDITION0& c = filter.filterCondition[i];
    platform::WfpFilterCondition condition;
    condition.fieldKey = DecodeGuid(c.fieldKey);
    condition.matchType = static_cast<platform::WfpMatchType>(c.matchType);
    // One unreadable condition refuses the whole filter, so a filter never comes out with fewer
    // conditions than it was given.
    STANDIN_ASSIGN(condition.conditionValue, DecodeConditionValue(c.conditionValue));
    out.filterConditions.push_back(std::move(condition));
  }
  out.action.type = filter.action.type;
  out.action.filterType = DecodeGuid(filter.action.filterType);
  return out;
}

}  // namespace orvel::standin
