/*
 * Builds the arrays an enumeration returns: newEntries takes the pointer list and then each
 * record, and the write functions take room for texts, keys, blobs and values from the same
 * OneBlock. InOneBlock runs that layout twice, first to measure and then into the heap block, so
 * each function must take the same pieces in the same order both times. Room comes zero-filled, so
 * a member left unwritten stays null or zero. Values are written as given without being checked,
 * and a heap without room shows as a null array.
 */
#include "standins/fwpuclnt/fwpm_encode.h"

#include <cstring>
#include <string>

#include "standins/fwpuclnt/one_block.h"

namespace orvel::standin {
namespace {

using platform::WfpDataType;
using platform::WfpValue;

// The extra element is the terminator, already zero. "abc" takes four elements, and an empty text
// still takes one, so the returned pointer is never null.
wchar_t* newText(OneBlock& b, const std::u16string& s) {
  auto* out = b.New<wchar_t>(s.size() + 1);
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<wchar_t>(s[i]);
  return out;
}

// The engine hands back the texts it keeps; a description never given is
// an empty one.
FWPM_DISPLAY_DATA0 newDisplayData(OneBlock& b, const platform::WfpDisplayData& data) {
  FWPM_DISPLAY_DATA0 out{};
  out.name = newText(b, data.name);
  out.description = newText(b, data.description);
  return out;
}

uint8_t* newBytes(OneBlock& b, const std::vector<uint8_t>& data) {
  auto* out = b.New<uint8_t>(data.size());
  // An empty vector's data() may be null, which memcpy does not allow even for a length of zero.
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
  return out;
}

// A blob of no bytes points nowhere.
FWP_BYTE_BLOB newBlob(OneBlock& b, const std::vector<uint8_t>& data) {
  FWP_BYTE_BLOB out{};
  out.size = static_cast<UINT32>(data.size());
  out.data = data.empty() ? nullptr : newBytes(b, data);
  return out;
}

// The key gets its own copy in the block, so the record's pointer stays good for as long as the
// block does, whatever happens to the source value.
GUID* newGuid(OneBlock& b, const platform::WfpGuid& guid) {
  auto* out = b.New<GUID>();
  *out = EncodeGuid(guid);
  return out;
}

FWP_BYTE_ARRAY16* newArray16(OneBlock& b, const std::array<uint8_t, 16>& data) {
  auto* out = b.New<FWP_BYTE_ARRAY16>();
  std::memcpy(out->byteArray16, data.data(), 16);
  return out;
}

// The members FWP_VALUE0 and FWP_CONDITION_VALUE0 share; `number` and
// `array` are the value's own (the ends of a range are given apart).
template <typename V>
void writeScalar(OneBlock& b, WfpDataType type, uint64_t number,
                 const std::array<uint8_t, 16>& array, const std::vector<uint8_t>& data, V* out) {
  out->type = static_cast<FWP_DATA_TYPE>(type);
  switch (type) {
    case WfpDataType::kUint8:
      out->uint8 = static_cast<UINT8>(number);
      break;
    case WfpDataType::kUint16:
      out->uint16 = static_cast<UINT16>(number);
      break;
    case WfpDataType::kUint32:
      out->uint32 = static_cast<UINT32>(number);
      break;
    case WfpDataType::kUint64:
      // The union has room only for a pointer here, so the number becomes a piece of its own in
      // the block.
      out->uint64 = b.New<UINT64>();
      *out->uint64 = number;
      break;
    case WfpDataType::kByteArray16:
      out->byteArray16 = newArray16(b, array);
      break;
    case WfpDataType::kByteBlob:
      out->byteBlob = b.New<FWP_BYTE_BLOB>();
      *out->byteBlob = newBlob(b, data);
      break;
    case WfpDataType::kSid:
      // A SID varies in length, and the SID type declares room for one sub-authority only, 12
      // bytes in all. The room is therefore taken by the stored length, 16 bytes for two
      // sub-authorities, and aligned for the DWORDs it holds.
      out->sid = reinterpret_cast<SID*>(b.Take(data.size(), alignof(DWORD)));
      if (!data.empty()) std::memcpy(out->sid, data.data(), data.size());
      break;
    case WfpDataType::kSecurityDescriptor:
      out->sd = b.New<FWP_BYTE_BLOB>();
      *out->sd = newBlob(b, data);
      break;
    // An empty value ends here: the type is already written and the rest stays zero.
    default:
      break;
  }
}

void writeValue(OneBlock& b, const WfpValue& v, FWP_VALUE0* out) {
  writeScalar(b, v.type, v.number, v.bytes16, v.blob, out);
}

void writeConditionValue(OneBlock& b, const WfpValue& v, FWP_CONDITION_VALUE0* out) {
  // The counterpart of DecodeConditionValue: a mask's second half comes from `second`, which holds
  // the IPv4 mask or the IPv6 prefix length.
  switch (v.type) {
    case WfpDataType::kV4AddrMask:
      out->type = FWP_V4_ADDR_MASK;
      out->v4AddrMask = b.New<FWP_V4_ADDR_AND_MASK>();
      out->v4AddrMask->addr = static_cast<UINT32>(v.number);
      out->v4AddrMask->mask = static_cast<UINT32>(v.second);
      return;
    case WfpDataType::kV6AddrMask:
      out->type = FWP_V6_ADDR_MASK;
      out->v6AddrMask = b.New<FWP_V6_ADDR_AND_MASK>();
      std::memcpy(out->v6AddrMask->addr, v.bytes16.data(), 16);
      out->v6AddrMask->prefixLength = static_cast<UINT8>(v.second);
      return;
    case WfpDataType::kRange:
      out->type = FWP_RANGE_TYPE;
      out->rangeValue = b.New<FWP_RANGE0>();
      // Both ends get the one `rangeType`. With a 16-bit type, number 80 and second 443, valueLow
      // becomes 80 and valueHigh 443. Ends that are 16-byte arrays come from bytes16 and
      // bytes16High instead.
      writeScalar(b, v.rangeType, v.number, v.bytes16, {}, &out->rangeValue->valueLow);
      writeScalar(b, v.rangeType, v.second, v.bytes16High, {}, &out->rangeValue->valueHigh);
      return;
    default:
      writeScalar(b, v.type, v.number, v.bytes16, v.blob, out);
      return;
  }
}

void writeFilter(OneBlock& b, const platform::WfpFilter& f, FWPM_FILTER0* out) {
  out->filterKey = EncodeGuid(f.filterKey);
  out->displayData = newDisplayData(b, f.displayData);
  out->flags = f.flags;
  // Without a provider the pointer stays null, which DecodeFilter reads back as no key.
  if (f.providerKey) out->providerKey = newGuid(b, *f.providerKey);
  out->providerData = newBlob(b, f.providerData);
  out->layerKey = EncodeGuid(f.layerKey);
  out->subLayerKey = EncodeGuid(f.subLayerKey);
  writeValue(b, f.weight, &out->weight);
  out->numFilterConditions = static_cast<UINT32>(f.filterConditions.size());
  if (!f.filterConditions.empty()) {
    // The conditions must lie side by side, since the record has only a pointer to the first and a
    // count. The whole array is taken before the loop, because pieces taken for the values in
    // between would break it up.
    out->filterCondition = b.New<FWPM_FILTER_CONDITION0>(f.filterConditions.size());
    for (size_t i = 0; i < f.filterConditions.size(); ++i) {
      const platform::WfpFilterCondition& c = f.filterConditions[i];
      FWPM_FILTER_CONDITION0& to = out->filterCondition[i];
      to.fieldKey = EncodeGuid(c.fieldKey);
      to.matchType = static_cast<FWP_MATCH_TYPE>(c.matchType);
      writeConditionValue(b, c.conditionValue, &to.conditionValue);
    }
  }
  out->action.type = f.action.type;
  out->action.filterType = EncodeGuid(f.action.filterType);
}

void writeProvider(OneBlock& b, const platform::WfpProvider& p, FWPM_PROVIDER0* out) {
  out->providerKey = EncodeGuid(p.providerKey);
  out->displayData = newDisplayData(b, p.displayData);
  out->flags = p.flags;
  out->providerData = newBlob(b, p.providerData);
  // An absent service name stays null, while one that is present but empty becomes a pointer to an
  // empty text.
  if (p.serviceName) out->serviceName = newText(b, *p.serviceName);
}

void writeSublayer(OneBlock& b, const platform::WfpSublayer& s, FWPM_SUBLAYER0* out) {
  out->subLayerKey = EncodeGuid(s.subLayerKey);
  out->displayData = newDisplayData(b, s.displayData);
  // Windows declares the flags as 32 bits at offset 32, where the MinGW
  // record has 16 and padding: written as the engine writes them.
  const uint32_t flags = s.flags;
  // The four bytes end at offset 36, before the provider key pointer at offset 40 of a 64-bit
  // build, so no other member is overwritten.
  std::memcpy(reinterpret_cast<uint8_t*>(out) + 32, &flags, sizeof flags);
  if (s.providerKey) out->providerKey = newGuid(b, *s.providerKey);
  out->providerData = newBlob(b, s.providerData);
  out->weight = s.weight;
}

// The engine's own members too: the process that opened the session and
// its user. The user's SID is not kept by the simulated engine: none.
void writeSession(OneBlock& b, const platform::WfpSessionEntry& e, FWPM_SESSION0* out) {
  out->sessionKey = EncodeGuid(e.session.sessionKey);
  // A session that was opened without a name comes back with an empty text here, not with a null
  // pointer.
  out->displayData = newDisplayData(b, e.session.displayData);
  out->flags = e.session.flags;
  out->txnWaitTimeoutInMSec = e.session.txnWaitTimeoutInMSec;
  out->processId = e.processId;
  out->username = newText(b, e.userName);
  out->kernelMode = e.kernelMode;
}

// The array of pointers first, at the block's start, then each record
// with what it points to.
template <typename Record, typename Value>
Record** newEntries(const std::vector<Value>& values,
                    void (*write)(OneBlock&, const Value&, Record*)) {
  return static_cast<Record**>(InOneBlock([&](OneBlock& b) {
    // This must stay the first piece taken, because InOneBlock returns the block's start and that
    // is used as the array. Two records make a list of 16 bytes on a 64-bit build, with the first
    // record after it. An empty list takes nothing, yet InOneBlock still allocates one byte, so
    // the result is not null.
    Record** list = b.New<Record*>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      list[i] = b.New<Record>();
      // In the measuring pass `list[i]` points to scratch memory, so `write` may fill it in either
      // pass. What it takes must depend on the value alone, never on an address.
      write(b, values[i], list[i]);
    }
  }));
}

}  // namespace

GUID EncodeGuid(const platform::WfpGuid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::memcpy(out.Data4, guid.data4.data(), 8);
  return out;
}

FWPM_FILTER0** EncodeFilters(const std::vector<platform::WfpFilter>& filters) {
  // The record and value types are both deduced from the function's signature, so a list cannot be
  // paired with another kind's writer.
  return newEntries(filters, &writeFilter);
}

FWPM_PROVIDER0** EncodeProviders(const std::vector<platform::WfpProvider>& providers) {
  return newEntries(providers, &writeProvider);
}

FWPM_SUBLAYER0** EncodeSublayers(const std::vector<platform::WfpSublayer>& sublayers) {
  return newEntries(sublayers, &writeSublayer);
}

FWPM_SESSION0** EncodeSessions(const std::vector<platform::WfpSessionEntry>& sessions) {
  return newEntries(sessions, &writeSession);
}

}  // namespace orvel::standin
