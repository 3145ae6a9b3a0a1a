#include "platform/net/win32/wfp_decode.h"

#include <algorithm>
#include <cwchar>

#include "platform/net/win32/wfp_structs.h"
#include "platform/win32/wide_text.h"

namespace orvel::platform::win32 {
namespace {

std::u16string textOf(const wchar_t* text) {
  if (text == nullptr) return {};
  return ToUtf16(std::wstring_view(text, std::wcslen(text)));
}

WfpDisplayData displayOf(const FWPM_DISPLAY_DATA0& data) {
  return WfpDisplayData{textOf(data.name), textOf(data.description)};
}

std::vector<uint8_t> bytesOf(const FWP_BYTE_BLOB& blob) {
  if (blob.data == nullptr) return {};
  return std::vector<uint8_t>(blob.data, blob.data + blob.size);
}

std::vector<uint8_t> bytesOf(const FWP_BYTE_BLOB* blob) {
  return blob == nullptr ? std::vector<uint8_t>{} : bytesOf(*blob);
}

std::array<uint8_t, 16> array16Of(const FWP_BYTE_ARRAY16* array) {
  std::array<uint8_t, 16> out{};
  if (array != nullptr) std::copy(array->byteArray16, array->byteArray16 + 16, out.begin());
  return out;
}

// A SID is as long as its sub-authorities make it.
std::vector<uint8_t> sidBytes(const SID* sid) {
  if (sid == nullptr) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(sid);
  return std::vector<uint8_t>(bytes, bytes + 8 + 4 * size_t{sid->SubAuthorityCount});
}

// The members FWP_VALUE0 and FWP_CONDITION_VALUE0 share, by type.
template <typename V>
WfpValue scalarOf(const V& v) {
  WfpValue out;
  out.type = static_cast<WfpDataType>(v.type);
  switch (out.type) {
    case WfpDataType::kUint8:
      out.number = v.uint8;
      break;
    case WfpDataType::kUint16:
      out.number = v.uint16;
      break;
    case WfpDataType::kUint32:
      out.number = v.uint32;
      break;
    case WfpDataType::kUint64:
      out.number = v.uint64 == nullptr ? 0 : *v.uint64;
      break;
    case WfpDataType::kByteArray16:
      out.bytes16 = array16Of(v.byteArray16);
      break;
    case WfpDataType::kByteBlob:
      out.blob = bytesOf(v.byteBlob);
      break;
    case WfpDataType::kSid:
      out.blob = sidBytes(v.sid);
      break;
    case WfpDataType::kSecurityDescriptor:
      out.blob = bytesOf(v.sd);
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

WfpValue DecodeValue(const FWP_VALUE0& value) { return scalarOf(value); }

WfpValue DecodeConditionValue(const FWP_CONDITION_VALUE0& value) {
  WfpValue out;
  out.type = static_cast<WfpDataType>(value.type);
  switch (out.type) {
    case WfpDataType::kV4AddrMask:
      if (value.v4AddrMask != nullptr) {
        out.number = value.v4AddrMask->addr;
        out.second = value.v4AddrMask->mask;
      }
      return out;
    case WfpDataType::kV6AddrMask:
      if (value.v6AddrMask != nullptr) {
        std::copy(value.v6AddrMask->addr, value.v6AddrMask->addr + 16, out.bytes16.begin());
        out.second = value.v6AddrMask->prefixLength;
      }
      return out;
    case WfpDataType::kRange: {
      if (value.rangeValue == nullptr) return out;
      const WfpValue low = DecodeValue(value.rangeValue->valueLow);
      const WfpValue high = DecodeValue(value.rangeValue->valueHigh);
      out.rangeType = low.type;
      out.number = low.number;
      out.second = high.number;
      out.bytes16 = low.bytes16;
      out.bytes16High = high.bytes16;
      return out;
    }
    default:
      return scalarOf(value);
  }
}

WfpProvider DecodeProvider(const FWPM_PROVIDER0& provider) {
  WfpProvider out;
  out.providerKey = FromGUID(provider.providerKey);
  out.displayData = displayOf(provider.displayData);
  out.flags = provider.flags;
  out.providerData = bytesOf(provider.providerData);
  if (provider.serviceName != nullptr) out.serviceName = textOf(provider.serviceName);
  return out;
}

WfpSublayer DecodeSublayer(const FWPM_SUBLAYER0& sublayer) {
  WfpSublayer out;
  out.subLayerKey = FromGUID(sublayer.subLayerKey);
  out.displayData = displayOf(sublayer.displayData);
  out.flags = sublayer.flags;
  if (sublayer.providerKey != nullptr) out.providerKey = FromGUID(*sublayer.providerKey);
  out.providerData = bytesOf(sublayer.providerData);
  out.weight = sublayer.weight;
  return out;
}

WfpFilter DecodeFilter(const FWPM_FILTER0& filter) {
  WfpFilter out;
  out.filterKey = FromGUID(filter.filterKey);
  out.displayData = displayOf(filter.displayData);
  out.flags = filter.flags;
  if (filter.providerKey != nullptr) out.providerKey = FromGUID(*filter.providerKey);
  out.providerData = bytesOf(filter.providerData);
  out.layerKey = FromGUID(filter.layerKey);
  out.subLayerKey = FromGUID(filter.subLayerKey);
  out.weight = DecodeValue(filter.weight);
  if (filter.filterCondition != nullptr) {
    for (UINT32 i = 0; i < filter.numFilterConditions; ++i) {
      const FWPM_FILTER_CONDITION0& c = filter.filterCondition[i];
      out.filterConditions.push_back(WfpFilterCondition{FromGUID(c.fieldKey),
                                                        static_cast<WfpMatchType>(c.matchType),
                                                        DecodeConditionValue(c.conditionValue)});
    }
  }
  out.action.type = filter.action.type;
  out.action.filterType = FromGUID(filter.action.filterType);
  return out;
}

WfpSessionEntry DecodeSession(const FWPM_SESSION0& session) {
  WfpSessionEntry out;
  out.session.sessionKey = FromGUID(session.sessionKey);
  out.session.displayData = displayOf(session.displayData);
  out.session.flags = session.flags;
  out.session.txnWaitTimeoutInMSec = session.txnWaitTimeoutInMSec;
  out.processId = session.processId;
  out.userName = textOf(session.username);
  out.kernelMode = session.kernelMode != FALSE;
  return out;
}

}  // namespace orvel::platform::win32
