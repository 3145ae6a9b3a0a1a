// The stand-in engine's reading of filter records filled by hand the way the
// SDK declares them, without the program's encoders.
#include "standins/fwpuclnt/fwpm_decode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel::standin {
namespace {

using platform::WfpDataType;

// One value as a program would pass it and what decoding must make of it. For a refused case the
// expected fields are never looked at.
struct ConditionCase {
  const char* name;
  FWP_CONDITION_VALUE0 value;
  // What the engine reads; type kEmpty with `refused` set for a refusal.
  bool refused;
  WfpDataType type;
  uint64_t number;
  // The mask, the prefix length or the upper end of a range; 0 for the types that have no second
  // part.
  uint64_t second;
  std::vector<uint8_t> bytes;  // bytes16, or the blob
};

// Builds a table of values, one for each way the union can hold its data, then decodes them all in
// one loop. The cases keep pointers to the records declared first, so these must stay in place and
// unchanged until the loop is done.
TEST(FwpmDecodeTest, ConditionValuesAsTheEngineReadsThem) {
  // Eight different bytes, so a value cut to 32 bits or with its halves swapped can't pass.
  static UINT64 big = 0x0102030405060708ull;
  static FWP_BYTE_ARRAY16 array{};
  for (int i = 0; i < 16; ++i) array.byteArray16[i] = static_cast<UINT8>(0xa0 + i);
  // Six bytes with zeros among them: a reading that stopped at the first zero would return one
  // byte instead of six.
  static UINT8 blob_bytes[] = {'a', 0, 'b', 0, 0, 0};
  static FWP_BYTE_BLOB blob{sizeof blob_bytes, blob_bytes};
  // S-1-5-80-1-2: revision 1, two sub-authorities, authority 5; the bytes
  // after it are not part of the SID and must not be read as such.
  static UINT8 sid_bytes[] = {1, 2, 0, 0, 0, 0, 0, 5, 80, 0, 0, 0, 1, 0, 0, 0, 0xee, 0xee};
  static FWP_V4_ADDR_AND_MASK v4{0x0a000001, 0xff000000};
  static FWP_V6_ADDR_AND_MASK v6{};
  v6.addr[0] = 0xfe;
  v6.addr[1] = 0x80;
  v6.prefixLength = 10;
  static FWP_RANGE0 ports{};
  ports.valueLow.type = FWP_UINT16;
  ports.valueLow.uint16 = 67;
  ports.valueHigh.type = FWP_UINT16;
  ports.valueHigh.uint16 = 68;
  static FWP_BYTE_ARRAY16 high{};
  std::memset(high.byteArray16, 0xff, 16);
  static FWP_RANGE0 addresses{};
  addresses.valueLow.type = FWP_BYTE_ARRAY16_TYPE;
  addresses.valueLow.byteArray16 = &array;
  addresses.valueHigh.type = FWP_BYTE_ARRAY16_TYPE;
  addresses.valueHigh.byteArray16 = &high;
  // The ends have different types, which leaves the range without a single type to be read by; the
  // decoder has to refuse it.
  static FWP_RANGE0 mixed{};
  mixed.valueLow.type = FWP_UINT16;
  mixed.valueHigh.type = FWP_UINT32;

  // Sets nothing but the type. The "without data" cases use the result as it is, so their type
  // promises data that no pointer leads to.
  auto value = [](FWP_DATA_TYPE type) {
    FWP_CONDITION_VALUE0 v{};
    v.type = type;
    return v;
  };
  std::vector<ConditionCase> cases;
  {
    auto v = value(FWP_UINT8);
    v.uint8 = 17;
    cases.push_back({"uint8", v, false, WfpDataType::kUint8, 17, 0, {}});
  }
  {
    auto v = value(FWP_UINT16);
    v.uint16 = 53;
    cases.push_back({"uint16", v, false, WfpDataType::kUint16, 53, 0, {}});
  }
  {
    auto v = value(FWP_UINT32);
    v.uint32 = 0xdeadbeef;
    cases.push_back({"uint32", v, false, WfpDataType::kUint32, 0xdeadbeef, 0, {}});
  }
  {
    // A 64-bit number is held through a pointer, unlike the smaller ones, so the decoder must
    // follow it and return the number itself.
    auto v = value(FWP_UINT64);
    v.uint64 = &big;
    cases.push_back({"uint64 through its pointer", v, false, WfpDataType::kUint64, big, 0, {}});
  }
  {
    auto v = value(FWP_BYTE_ARRAY16_TYPE);
    v.byteArray16 = &array;
    cases.push_back({"byte array", v, false, WfpDataType::kByteArray16, 0, 0,
                     std::vector<uint8_t>(array.byteArray16, array.byteArray16 + 16)});
  }
  {
    auto v = value(FWP_BYTE_BLOB_TYPE);
    v.byteBlob = &blob;
    cases.push_back({"blob", v, false, WfpDataType::kByteBlob, 0, 0,
                     std::vector<uint8_t>(blob_bytes, blob_bytes + sizeof blob_bytes)});
  }
  {
    auto v = value(FWP_SID);
    v.sid = reinterpret_cast<SID*>(sid_bytes);
    // The expected length is 8 fixed bytes plus 4 for each of the two sub-authorities, 16 in all,
    // while the array has 18. Reading up to the array's end would bring in the two 0xee bytes.
    cases.push_back({"SID by its own length", v, false, WfpDataType::kSid, 0, 0,
                     std::vector<uint8_t>(sid_bytes, sid_bytes + 16)});
  }
  {
    // Uses the same blob as the case before the SID, so only the type differs and must survive
    // decoding.
    auto v = value(FWP_SECURITY_DESCRIPTOR_TYPE);
    v.sd = &blob;
    cases.push_back({"security descriptor", v, false, WfpDataType::kSecurityDescriptor, 0, 0,
                     std::vector<uint8_t>(blob_bytes, blob_bytes + sizeof blob_bytes)});
  }
  {
    auto v = value(FWP_V4_ADDR_MASK);
    v.v4AddrMask = &v4;
    cases.push_back({"v4 mask", v, false, WfpDataType::kV4AddrMask, 0x0a000001, 0xff000000, {}});
  }
  {
    auto v = value(FWP_V6_ADDR_MASK);
    v.v6AddrMask = &v6;
    // The prefix length of 10 is expected in `second` and the address in the bytes, so the number
    // stays 0.
    cases.push_back({"v6 mask", v, false, WfpDataType::kV6AddrMask, 0, 10,
                     std::vector<uint8_t>(v6.addr, v6.addr + 16)});
  }
  {
    auto v = value(FWP_RANGE_TYPE);
    v.rangeValue = &ports;
    cases.push_back({"port range", v, false, WfpDataType::kRange, 67, 68, {}});
  }
  {
    // Only the low end fits in the case's bytes; the high end is checked in the loop against the
    // 0xff bytes of `high`.
    auto v = value(FWP_RANGE_TYPE);
    v.rangeValue = &addresses;
    cases.push_back({"address range", v, false, WfpDataType::kRange, 0, 0,
                     std::vector<uint8_t>(array.byteArray16, array.byteArray16 + 16)});
  }
  cases.push_back({"uint64 without data", value(FWP_UINT64), true, {}, 0, 0, {}});
  cases.push_back({"blob without data", value(FWP_BYTE_BLOB_TYPE), true, {}, 0, 0, {}});
  cases.push_back({"v4 mask without data", value(FWP_V4_ADDR_MASK), true, {}, 0, 0, {}});
  {
    auto v = value(FWP_RANGE_TYPE);
    v.rangeValue = &mixed;
    cases.push_back({"range of two types", v, true, {}, 0, 0, {}});
  }
  // The type is a number the decoder has no reading for, so it must be refused rather than passed
  // on as an empty value.
  cases.push_back({"unknown type", value(static_cast<FWP_DATA_TYPE>(0x55)), true, {}, 0, 0, {}});

  for (const ConditionCase& c : cases) {
    // Names the case in a failure message. An ASSERT below ends the whole test, so cases after the
    // one that fails it don't run.
    SCOPED_TRACE(c.name);
    auto decoded = DecodeConditionValue(c.value);
    if (c.refused) {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error().WindowsCode(), kFwpEInvalidParameter);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
    EXPECT_EQ(decoded->type, c.type);
    if (c.type == WfpDataType::kRange) {
      // The table has no column for a range's inner type, so it is told from the bytes: none means
      // the port range, some the address range.
      EXPECT_EQ(decoded->rangeType,
                c.bytes.empty() ? WfpDataType::kUint16 : WfpDataType::kByteArray16);
      if (!c.bytes.empty()) {
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), decoded->bytes16.begin()));
        EXPECT_EQ(decoded->bytes16High[15], 0xff);
        // An address range keeps its ends in the byte arrays, so the number and `second` are not
        // compared.
        continue;
      }
    }
    // Fixed 16-byte data is compared in bytes16 and data of variable length in the blob; a case
    // without bytes is compared by its number.
    if (c.type == WfpDataType::kByteArray16 || c.type == WfpDataType::kV6AddrMask) {
      EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), decoded->bytes16.begin()));
    } else if (!c.bytes.empty()) {
      EXPECT_EQ(decoded->blob, c.bytes);
    } else {
      EXPECT_EQ(decoded->number, c.number);
    }
    EXPECT_EQ(decoded->second, c.second);
  }
}

// Decodes whole records, following the pointers to the provider's GUID, the conditions and the
// range, then checks the refusal of a nameless filter and the layout of a sublayer.
TEST(FwpmDecodeTest, FilterAndSublayerRecords) {
  GUID provider{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  FWPM_FILTER_CONDITION0 conditions[2]{};
  conditions[0].fieldKey = GUID{0xaaaa, 1, 2, {0}};
  conditions[0].matchType = FWP_MATCH_RANGE;
  FWP_RANGE0 range{};
  range.valueLow.type = FWP_UINT16;
  range.valueLow.uint16 = 1;
  range.valueHigh.type = FWP_UINT16;
  range.valueHigh.uint16 = 1024;
  conditions[0].conditionValue.type = FWP_RANGE_TYPE;
  conditions[0].conditionValue.rangeValue = &range;
  // A second condition of another match type and value type shows that each array element is
  // decoded by itself, not by the first one's type.
  conditions[1].matchType = FWP_MATCH_FLAGS_ALL_SET;
  conditions[1].conditionValue.type = FWP_UINT32;
  conditions[1].conditionValue.uint32 = 1;

  FWPM_FILTER0 filter{};
  wchar_t name[] = L"Block all";
  filter.displayData.name = name;
  filter.providerKey = &provider;
  filter.weight.type = FWP_UINT8;
  filter.weight.uint8 = 13;
  filter.numFilterConditions = 2;
  filter.filterCondition = conditions;
  filter.action.type = FWP_ACTION_BLOCK;
  auto decoded = DecodeFilter(filter);
  ASSERT_TRUE(decoded.ok()) << decoded.error().Message();
  EXPECT_EQ(decoded->displayData.name, u"Block all");
  // The description was left null and reads as an empty string, whereas a null name is refused
  // further down.
  EXPECT_EQ(decoded->displayData.description, u"");
  ASSERT_TRUE(decoded->providerKey.has_value());
  EXPECT_EQ(decoded->providerKey->data1, 0x11111111u);
  EXPECT_EQ(decoded->weight.number, 13u);
  ASSERT_EQ(decoded->filterConditions.size(), 2u);
  EXPECT_EQ(decoded->filterConditions[0].matchType, platform::WfpMatchType::kRange);
  // The upper end of the range from 1 to 1024, reached through the condition's pointer.
  EXPECT_EQ(decoded->filterConditions[0].conditionValue.second, 1024u);
  EXPECT_EQ(decoded->filterConditions[1].matchType, platform::WfpMatchType::kFlagsAllSet);
  EXPECT_EQ(decoded->action.type, uint32_t{FWP_ACTION_BLOCK});

  // Only the name is taken away from a filter that has just decoded well, so the refusal can have
  // no other cause.
  filter.displayData.name = nullptr;
  auto unnamed = DecodeFilter(filter);
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().WindowsCode(), kFwpENullDisplayName);

  // Windows reads a sublayer's flags as 32 bits where MinGW declares 16.
  FWPM_SUBLAYER0 sublayer{};
  sublayer.displayData.name = name;
  const UINT32 flags = 0x00010001;
  // The flags start at byte 32 with 64-bit pointers: 16 for the GUID and 8 each for the name and
  // the description. The value is copied in as bytes because a 16-bit field would keep just the
  // low 1 of 0x00010001. The upper half falls into the padding before the next pointer.
  std::memcpy(reinterpret_cast<uint8_t*>(&sublayer) + 32, &flags, 4);
  sublayer.weight = 0xffff;
  auto layer = DecodeSublayer(sublayer);
  ASSERT_TRUE(layer.ok());
  EXPECT_EQ(layer->flags, 0x00010001u);
  EXPECT_EQ(layer->weight, 0xffff);
  // The provider pointer was left null, which must come out as no provider rather than as a zero
  // GUID.
  EXPECT_FALSE(layer->providerKey.has_value());
}

}  // namespace
}  // namespace orvel::standin
