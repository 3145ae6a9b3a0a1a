/*
 * Builds the tagged values that filter conditions compare with, and the text form of a filtering
 * key. Each factory starts from a default WfpValue, sets its type tag and fills just the members
 * which that type uses, so a reader must look at the tag first to know where the data lies.
 */
#include <cstdio>
#include <utility>

#include "platform/net/wfp.h"

namespace orvel::platform {

// The text takes 38 characters and a terminator, hence 39 bytes: kLayerAleAuthConnectV4 gives
// {C38D57D1-05A7-4C33-904F-7FBCEEE60E82}.
std::string WfpGuidString(const WfpGuid& guid) {
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.data1), guid.data2, guid.data3, guid.data4[0],
                guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4], guid.data4[5],
                guid.data4[6], guid.data4[7]);
  return text;
}

WfpValue WfpValue::ByteArray16(const std::array<uint8_t, 16>& bytes) {
  WfpValue value;
  value.type = WfpDataType::kByteArray16;
  value.bytes16 = bytes;
  return value;
}

WfpValue WfpValue::ByteBlob(std::vector<uint8_t> bytes) {
  WfpValue value;
  value.type = WfpDataType::kByteBlob;
  value.blob = std::move(bytes);
  return value;
}

WfpValue WfpValue::Sid(std::vector<uint8_t> sid) {
  WfpValue value;
  value.type = WfpDataType::kSid;
  value.blob = std::move(sid);
  return value;
}

WfpValue WfpValue::SecurityDescriptor(std::vector<uint8_t> selfRelative) {
  WfpValue value;
  value.type = WfpDataType::kSecurityDescriptor;
  value.blob = std::move(selfRelative);
  return value;
}

WfpValue WfpValue::V4AddrMask(uint32_t addr, uint32_t mask) {
  WfpValue value;
  value.type = WfpDataType::kV4AddrMask;
  value.number = addr;
  value.second = mask;
  return value;
}

// The prefix length goes in second, where the IPv4 form keeps a full mask.
WfpValue WfpValue::V6AddrMask(const std::array<uint8_t, 16>& addr, uint8_t prefixLength) {
  WfpValue value;
  value.type = WfpDataType::kV6AddrMask;
  value.bytes16 = addr;
  value.second = prefixLength;
  return value;
}

// The tag is kRange; rangeType tells how to read the bounds. Their order is not checked.
WfpValue WfpValue::NumberRange(WfpDataType type, uint64_t low, uint64_t high) {
  WfpValue value;
  value.type = WfpDataType::kRange;
  value.rangeType = type;
  value.number = low;
  value.second = high;
  return value;
}

WfpValue WfpValue::AddressRange(const std::array<uint8_t, 16>& low,
                                const std::array<uint8_t, 16>& high) {
  WfpValue value;
  value.type = WfpDataType::kRange;
  value.rangeType = WfpDataType::kByteArray16;
  value.bytes16 = low;
  value.bytes16High = high;
  return value;
}

}  // namespace orvel::platform
