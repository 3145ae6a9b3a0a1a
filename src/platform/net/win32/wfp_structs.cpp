/*
 * Translates the port's filtering records into the SDK structures that the engine reads. A
 * holder's constructor zeroes its structure, then fills it field by field; whatever the structure
 * refers to by pointer is first stored in the holder and then addressed there. Plain values go
 * through Scalar, while ConditionValue adds the kinds found only in conditions and falls back to
 * Scalar for the rest. The compile-time checks pin the x64 layout, so a header that disagrees
 * stops the build instead of handing the engine misplaced fields.
 */
#include "platform/net/win32/wfp_structs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace orvel::platform::win32 {
namespace {

// The engine reads these records with the layout of the Windows SDK on
// x64. The MinGW-w64 declarations agree on every offset below; where they
// differ in a field's width (FWPM_SUBLAYER0.flags is 16 bits there and 32 in
// Windows), the bytes the engine reads beyond the declared field are the
// record's padding, which each holder zeroes.
static_assert(offsetof(FWPM_DISPLAY_DATA0, name) == 0);
static_assert(offsetof(FWPM_DISPLAY_DATA0, description) == 8);
static_assert(sizeof(FWPM_DISPLAY_DATA0) == 16);

static_assert(offsetof(FWPM_SESSION0, sessionKey) == 0);
static_assert(offsetof(FWPM_SESSION0, displayData) == 16);
static_assert(offsetof(FWPM_SESSION0, flags) == 32);
static_assert(offsetof(FWPM_SESSION0, txnWaitTimeoutInMSec) == 36);
static_assert(offsetof(FWPM_SESSION0, processId) == 40);
static_assert(offsetof(FWPM_SESSION0, sid) == 48);
static_assert(offsetof(FWPM_SESSION0, username) == 56);
static_assert(offsetof(FWPM_SESSION0, kernelMode) == 64);
static_assert(sizeof(FWPM_SESSION0) == 72);

static_assert(offsetof(FWPM_PROVIDER0, providerKey) == 0);
static_assert(offsetof(FWPM_PROVIDER0, displayData) == 16);
static_assert(offsetof(FWPM_PROVIDER0, flags) == 32);
static_assert(offsetof(FWPM_PROVIDER0, providerData) == 40);
static_assert(offsetof(FWPM_PROVIDER0, serviceName) == 56);
static_assert(sizeof(FWPM_PROVIDER0) == 64);

static_assert(offsetof(FWPM_SUBLAYER0, subLayerKey) == 0);
static_assert(offsetof(FWPM_SUBLAYER0, displayData) == 16);
static_assert(offsetof(FWPM_SUBLAYER0, flags) == 32);
// Room for the 32 bits that Windows reads as the flags.
static_assert(offsetof(FWPM_SUBLAYER0, providerKey) == 40);
static_assert(offsetof(FWPM_SUBLAYER0, providerData) == 48);
static_assert(offsetof(FWPM_SUBLAYER0, weight) == 64);
static_assert(sizeof(FWPM_SUBLAYER0) == 72);

static_assert(sizeof(FWP_BYTE_BLOB) == 16);
// A 4-byte type, 4 bytes of padding and an 8-byte union. Larger values, such as a 16-byte address,
// are therefore held by pointer.
static_assert(sizeof(FWP_VALUE0) == 16);
static_assert(sizeof(FWP_CONDITION_VALUE0) == 16);
static_assert(offsetof(FWPM_FILTER_CONDITION0, fieldKey) == 0);
static_assert(offsetof(FWPM_FILTER_CONDITION0, matchType) == 16);
static_assert(offsetof(FWPM_FILTER_CONDITION0, conditionValue) == 24);
static_assert(sizeof(FWPM_FILTER_CONDITION0) == 40);

static_assert(offsetof(FWPM_FILTER0, filterKey) == 0);
static_assert(offsetof(FWPM_FILTER0, displayData) == 16);
static_assert(offsetof(FWPM_FILTER0, flags) == 32);
static_assert(offsetof(FWPM_FILTER0, providerKey) == 40);
static_assert(offsetof(FWPM_FILTER0, providerData) == 48);
static_assert(offsetof(FWPM_FILTER0, layerKey) == 64);
static_assert(offsetof(FWPM_FILTER0, subLayerKey) == 80);
static_assert(offsetof(FWPM_FILTER0, weight) == 96);
static_assert(offsetof(FWPM_FILTER0, numFilterConditions) == 112);
static_assert(offsetof(FWPM_FILTER0, filterCondition) == 120);
static_assert(offsetof(FWPM_FILTER0, action) == 128);
// The fields between action and filterId are not set by the holder and stay zero. The filter id
// and the effective weight are for the engine to fill in.
static_assert(offsetof(FWPM_FILTER0, filterId) == 176);
static_assert(offsetof(FWPM_FILTER0, effectiveWeight) == 184);
static_assert(sizeof(FWPM_FILTER0) == 200);

// Every byte zero, padding included, whatever the record's constructors do.
template <typename Record>
void ZeroRecord(Record& record) {
  // Overwriting an object with memset is defined only for trivially copyable types.
  static_assert(std::is_trivially_copyable_v<Record>);
  std::memset(&record, 0, sizeof record);
}

}  // namespace

GUID ToGUID(const WfpGuid& guid) {
  GUID out{};
  out.Data1 = guid.data1;
  out.Data2 = guid.data2;
  out.Data3 = guid.data3;
  std::copy(guid.data4.begin(), guid.data4.end(), out.Data4);
  return out;
}

WfpGuid FromGUID(const GUID& guid) {
  WfpGuid out;
  out.data1 = guid.Data1;
  out.data2 = guid.Data2;
  out.data3 = guid.Data3;
  std::copy(guid.Data4, guid.Data4 + 8, out.data4.begin());
  return out;
}

// Copies the text one UTF-16 unit at a time; wchar_t has 16 bits on Windows, so surrogate pairs
// come through intact. The store is a deque because adding at its end never moves existing
// elements. A short wstring keeps its characters inside the object, so moving it would leave
// earlier pointers dangling.
wchar_t* FwpmStorage::Text(const std::u16string& text) {
  texts_.emplace_back(text.begin(), text.end());
  // An empty text is an empty string, not a null pointer.
  return texts_.back().data();
}

FWPM_DISPLAY_DATA0 FwpmStorage::DisplayData(const WfpDisplayData& data) {
  FWPM_DISPLAY_DATA0 out{};
  out.name = Text(data.name);
  out.description = Text(data.description);
  return out;
}

// For keys that the SDK takes by pointer, where null means that there is none; the callers pass
// null themselves for an absent key.
GUID* FwpmStorage::Guid(const WfpGuid& guid) {
  guids_.push_back(ToGUID(guid));
  return &guids_.back();
}

FWP_BYTE_BLOB FwpmStorage::Blob(const std::vector<uint8_t>& bytes) {
  FWP_BYTE_BLOB blob{};
  // Empty input gives size 0 and a null data pointer, and nothing is stored.
  if (bytes.empty()) return blob;
  bytes_.push_back(bytes);
  blob.size = static_cast<UINT32>(bytes.size());
  blob.data = bytes_.back().data();
  return blob;
}

// Stores the blob structure as well as its bytes, since the SDK field points to the structure.
// Empty input still yields a non-null pointer, to a blob of size 0.
FWP_BYTE_BLOB* FwpmStorage::BlobPointer(const std::vector<uint8_t>& bytes) {
  blobs_.push_back(Blob(bytes));
  return &blobs_.back();
}

// FWP_VALUE0 and FWP_CONDITION_VALUE0 name their common members alike.
template <typename V>
V FwpmStorage::Scalar(const WfpValue& value) {
  V out{};
  out.type = static_cast<FWP_DATA_TYPE>(value.type);
  switch (value.type) {
    case WfpDataType::kUint8:
      out.uint8 = static_cast<UINT8>(value.number);
      break;
    case WfpDataType::kUint16:
      out.uint16 = static_cast<UINT16>(value.number);
      break;
    case WfpDataType::kUint32:
      out.uint32 = static_cast<UINT32>(value.number);
      break;
    case WfpDataType::kUint64:
      // The SDK union holds a 64-bit number by pointer, unlike the smaller ones, so the number
      // needs a home in the holder.
      numbers_.push_back(value.number);
      out.uint64 = &numbers_.back();
      break;
    case WfpDataType::kByteArray16: {
      FWP_BYTE_ARRAY16 array{};
      std::copy(value.bytes16.begin(), value.bytes16.end(), array.byteArray16);
      arrays_.push_back(array);
      out.byteArray16 = &arrays_.back();
      break;
    }
    case WfpDataType::kByteBlob:
      out.byteBlob = BlobPointer(value.blob);
      break;
    case WfpDataType::kSid:
      // A SID carries its own length, so the field points straight at the bytes with no blob
      // structure between.
      bytes_.push_back(value.blob);
      out.sid = reinterpret_cast<SID*>(bytes_.back().data());
      break;
    case WfpDataType::kSecurityDescriptor:
      // A security descriptor does travel as a blob, whose bytes must be in self-relative form.
      out.sd = BlobPointer(value.blob);
      break;
    default:  // kEmpty; the other types exist only in conditions
      break;
  }
  return out;
}

FWP_VALUE0 FwpmStorage::Value(const WfpValue& value) { return Scalar<FWP_VALUE0>(value); }

FWP_CONDITION_VALUE0 FwpmStorage::ConditionValue(const WfpValue& value) {
  FWP_CONDITION_VALUE0 out{};
  out.type = static_cast<FWP_DATA_TYPE>(value.type);
  switch (value.type) {
    case WfpDataType::kV4AddrMask: {
      FWP_V4_ADDR_AND_MASK mask{};
      mask.addr = static_cast<UINT32>(value.number);
      mask.mask = static_cast<UINT32>(value.second);
      v4_masks_.push_back(mask);
      out.v4AddrMask = &v4_masks_.back();
      return out;
    }
    case WfpDataType::kV6AddrMask: {
      FWP_V6_ADDR_AND_MASK mask{};
      std::copy(value.bytes16.begin(), value.bytes16.end(), mask.addr);
      // IPv6 takes a prefix length where IPv4 takes a mask, so a /64 network has 64 in second.
      mask.prefixLength = static_cast<UINT8>(value.second);
      v6_masks_.push_back(mask);
      out.v6AddrMask = &v6_masks_.back();
      return out;
    }
    case WfpDataType::kRange: {
      // One port value carries both ends of the range, and it is split into two values of type
      // rangeType. With kUint16, number 1000 and second 2000, the low end is 1000 and the high end
      // 2000. Address ranges use bytes16 and bytes16High instead. Blobs are not carried over.
      WfpValue low;
      WfpValue high;
      low.type = high.type = value.rangeType;
      low.number = value.number;
      high.number = value.second;
      low.bytes16 = value.bytes16;
      high.bytes16 = value.bytes16High;
      FWP_RANGE0 range{};
      // Value may store a number or an array in the holder and return a pointer to it, so the copy
      // of range pushed below stays valid.
      range.valueLow = Value(low);
      range.valueHigh = Value(high);
      ranges_.push_back(range);
      out.rangeValue = &ranges_.back();
      return out;
    }
    default:
      return Scalar<FWP_CONDITION_VALUE0>(value);
  }
}

// The process id, SID, user name and kernel-mode fields stay zero; the engine reports them for
// existing sessions.
FwpmSession0Holder::FwpmSession0Holder(const WfpSession& session) {
  ZeroRecord(session_);
  session_.sessionKey = ToGUID(session.sessionKey);
  session_.displayData = DisplayData(session.displayData);
  session_.flags = session.flags;
  session_.txnWaitTimeoutInMSec = session.txnWaitTimeoutInMSec;
}

FwpmProvider0Holder::FwpmProvider0Holder(const WfpProvider& provider) {
  ZeroRecord(provider_);
  provider_.providerKey = ToGUID(provider.providerKey);
  provider_.displayData = DisplayData(provider.displayData);
  provider_.flags = provider.flags;
  provider_.providerData = Blob(provider.providerData);
  // A missing service name is null, while one that is present but empty becomes an empty string.
  provider_.serviceName = provider.serviceName ? Text(*provider.serviceName) : nullptr;
}

FwpmSublayer0Holder::FwpmSublayer0Holder(const WfpSublayer& sublayer) {
  ZeroRecord(sublayer_);
  sublayer_.subLayerKey = ToGUID(sublayer.subLayerKey);
  sublayer_.displayData = DisplayData(sublayer.displayData);
  // All 32 bits that Windows reads, over the 16-bit field and its padding.
  const UINT32 flags = sublayer.flags;
  std::memcpy(reinterpret_cast<unsigned char*>(&sublayer_) + offsetof(FWPM_SUBLAYER0, flags),
              &flags, sizeof flags);
  sublayer_.providerKey = sublayer.providerKey ? Guid(*sublayer.providerKey) : nullptr;
  sublayer_.providerData = Blob(sublayer.providerData);
  sublayer_.weight = sublayer.weight;
}

FwpmFilter0Holder::FwpmFilter0Holder(const WfpFilter& filter) {
  ZeroRecord(filter_);
  // The conditions go into a vector because the engine wants one contiguous array. A vector can
  // move its elements as it grows, so its address is taken only after the last condition is in.
  for (const WfpFilterCondition& c : filter.filterConditions) {
    FWPM_FILTER_CONDITION0 condition;
    ZeroRecord(condition);
    condition.fieldKey = ToGUID(c.fieldKey);
    condition.matchType = static_cast<FWP_MATCH_TYPE>(c.matchType);
    condition.conditionValue = ConditionValue(c.conditionValue);
    conditions_.push_back(condition);
  }
  filter_.filterKey = ToGUID(filter.filterKey);
  filter_.displayData = DisplayData(filter.displayData);
  filter_.flags = filter.flags;
  filter_.providerKey = filter.providerKey ? Guid(*filter.providerKey) : nullptr;
  filter_.providerData = Blob(filter.providerData);
  filter_.layerKey = ToGUID(filter.layerKey);
  filter_.subLayerKey = ToGUID(filter.subLayerKey);
  // A weight of type kEmpty leaves the choice of weight to the engine.
  filter_.weight = Value(filter.weight);
  filter_.numFilterConditions = static_cast<UINT32>(conditions_.size());
  // With no conditions the count is 0 and the pointer null, and such a filter matches all traffic
  // at its layer.
  filter_.filterCondition = conditions_.empty() ? nullptr : conditions_.data();
  filter_.action.type = filter.action.type;
  filter_.action.filterType = ToGUID(filter.action.filterType);
}

}  // namespace orvel::platform::win32
