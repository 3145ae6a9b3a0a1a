// What the stand-ins hand out, read back by their own readers: every
// encoder of the filtering engine's records and of the IP Helper's tables
// and records must give back exactly the values it was given. The readers
// are checked against hand-filled records in fwpm_decode_test.cpp and
// iphlpapi_decode_test.cpp, so a value written into the wrong member shows
// here. Everything an enumeration hands out must lie in the one block its
// free function releases.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/net/wfp_keys.h"
#include "standins/fwpuclnt/fwpm_decode.h"
#include "standins/fwpuclnt/fwpm_encode.h"
#include "standins/iphlpapi/iphlpapi_encode.h"
#include "standins/system/system_messages.h"

// Readable failures: a value and a filter in words.
namespace orvel::platform {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// namespace of the types they print. Of each 16-byte array only the first and last byte appear, so
// two values that differ in a middle byte print alike although they compare unequal.
void PrintTo(const WfpValue& v, std::ostream* out) {
  *out << "type " << static_cast<uint32_t>(v.type) << " number " << v.number << " second "
       << v.second << " bytes16 " << int{v.bytes16[0]} << ".." << int{v.bytes16[15]} << " high "
       << int{v.bytes16High[0]} << ".." << int{v.bytes16High[15]} << " blob of " << v.blob.size()
       << " range of " << static_cast<uint32_t>(v.rangeType);
}

// The weight and each condition's value go through the WfpValue overload above. The display name
// and description are not printed: a failure that shows two identical filters may come from those
// texts.
void PrintTo(const WfpFilter& f, std::ostream* out) {
  *out << "filter " << WfpGuidString(f.filterKey) << " flags " << f.flags << " provider "
       << (f.providerKey ? WfpGuidString(*f.providerKey) : "none") << " data of "
       << f.providerData.size() << " layer " << WfpGuidString(f.layerKey) << " sublayer "
       << WfpGuidString(f.subLayerKey) << " action " << f.action.type << " "
       << WfpGuidString(f.action.filterType) << " weight ";
  PrintTo(f.weight, out);
  for (const WfpFilterCondition& c : f.filterConditions) {
    *out << "\n  condition " << WfpGuidString(c.fieldKey) << " match "
         << static_cast<uint32_t>(c.matchType) << " ";
    PrintTo(c.conditionValue, out);
  }
}

}  // namespace orvel::platform

namespace orvel::standin {
namespace {

namespace p = platform;
using p::WfpValue;

// Every field of a record, as the system process's messages carry it: two
// records are the same when these are.
template <typename T>
std::vector<uint8_t> fieldsOf(const T& record) {
  // Comparing the serialized bytes needs no operator== on the record types. The price is the
  // failure text, which shows two byte vectors and not the name of the member that differs.
  MessageWriter w;
  w(record);
  return w.Bytes();
}

// Whether `[at, at + bytes)` lies inside the heap block `block`.
bool inside(const void* block, const void* at, size_t bytes) {
  const auto* start = static_cast<const uint8_t*>(block);
  // Inside this function `p` is a byte pointer and hides the namespace alias of the same name.
  const auto* p = static_cast<const uint8_t*>(at);
  // HeapSize measures a whole allocation, so `block` must be the very pointer the process heap
  // returned, never one into its middle.
  const SIZE_T size = HeapSize(GetProcessHeap(), 0, block);
  // The end is exclusive: in a 24-byte block, 16 bytes at offset 8 pass and 17 do not. A null `at`
  // lies below `start` and fails, so callers test optional pointers for null first.
  return p >= start && p + bytes <= start + size;
}

// Builds a recognisable IPv6 address from its two ends; the second byte follows from the first.
// bytes16(0xfe, 0) is fe80::, bytes16(0xff, 2) is ff02::2 and bytes16(0xfd, 1) is fd02::1.
std::array<uint8_t, 16> bytes16(uint8_t first, uint8_t last) {
  std::array<uint8_t, 16> b{};
  b[0] = first;
  b[1] = first == 0xfe ? 0x80 : 0x02;
  b[15] = last;
  return b;
}

p::WfpFilterCondition condition(const p::WfpGuid& field, p::WfpMatchType match, WfpValue value) {
  return {field, match, std::move(value)};
}

// One condition of every value type the engine reads: the program's own
// (8-, 16-, 32- and 64-bit numbers, 16 address bytes, the application
// identifier's blob, a security descriptor, an IPv6 prefix) and the others.
std::vector<p::WfpFilterCondition> everyValueType() {
  using M = p::WfpMatchType;
  // The text \dev in UTF-16 little-endian with its terminating zero, ten bytes in all. The blob
  // carries a byte count, so the terminator is part of the data and must come back too.
  const std::vector<uint8_t> app_id = {'\\', 0, 'd', 0, 'e', 0, 'v', 0, 0, 0};
  // A self-relative descriptor's header, then a DACL; the bytes are
  // carried, not read.
  const std::vector<uint8_t> descriptor = {1, 0, 4, 0x80, 0,  0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0,    20, 0, 0, 0, 2, 0, 8, 0};
  // S-1-5-80-1-2-3-4-5.
  const std::vector<uint8_t> sid = {1, 6, 0, 0, 0, 0, 0, 5, 80, 0, 0, 0, 1, 0, 0, 0,
                                    2, 0, 0, 0, 3, 0, 0, 0, 4,  0, 0, 0, 5, 0, 0, 0};
  return {
      condition(p::kConditionIpProtocol, M::kEqual, WfpValue::Uint8(17)),
      condition(p::kConditionIpRemotePort, M::kEqual, WfpValue::Uint16(547)),
      condition(p::kConditionIpRemoteAddress, M::kEqual, WfpValue::Uint32(0xC0000201)),
      condition(p::kConditionFlags, M::kFlagsAllSet, WfpValue::Uint32(1)),
      condition(p::kConditionIpLocalInterface, M::kEqual, WfpValue::Uint64(0x0035000001000000ull)),
      condition(p::kConditionIpRemoteAddress, M::kEqual, WfpValue::ByteArray16(bytes16(0xff, 2))),
      condition(p::kConditionAleAppId, M::kEqual, WfpValue::ByteBlob(app_id)),
      condition(p::kConditionAleUserId, M::kEqual, WfpValue::SecurityDescriptor(descriptor)),
      condition(p::kConditionIpLocalAddress, M::kEqual, WfpValue::V6AddrMask(bytes16(0xfe, 0), 10)),
      condition(p::kConditionIpLocalAddress, M::kEqual,
                WfpValue::V4AddrMask(0x0a000000, 0xff000000)),
      condition(p::kConditionAleUserId, M::kEqual, WfpValue::Sid(sid)),
      condition(p::kConditionIpLocalPort, M::kRange,
                WfpValue::NumberRange(p::WfpDataType::kUint16, 67, 68)),
      condition(p::kConditionIpRemoteAddress, M::kRange,
                WfpValue::AddressRange(bytes16(0xfd, 1), bytes16(0xfd, 0xff))),
      condition(p::kConditionIpProtocol, M::kNotEqual, WfpValue{}),
  };
}

// Derives a filter from `n` alone, with different moduli so that flag and action vary
// independently: 0 to 3 already give all four pairs. For n = 18 the key starts with 0x1012, the
// name ends in 8, the clear-action-right flag is set, the weight is 2 and the action is block.
p::WfpFilter filterOf(int n, const p::WfpGuid& layer,
                      std::vector<p::WfpFilterCondition> conditions) {
  p::WfpFilter f;
  // The cast is needed because 0x1000 + n is an int, and a braced initializer refuses to narrow a
  // non-constant int to an unsigned member.
  f.filterKey = {static_cast<uint32_t>(0x1000 + n), 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // One digit only, so names repeat after ten filters; the filter key is what tells them apart.
  f.displayData.name =
      u"Permit NDP type " + std::u16string(1, static_cast<char16_t>(u'0' + n % 10));
  f.flags = n % 2 == 0 ? p::kFwpmFilterFlagClearActionRight : 0;
  f.providerKey = p::WfpGuid{0xaaaa0000u + n, 0xbbbb, 0xcccc, {1, 2, 3, 4, 5, 6, 7, 8}};
  f.layerKey = layer;
  f.subLayerKey = {0x5555, 0x6666, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};
  // Kept within 0 to 15, the range the filtering engine accepts for an 8-bit weight.
  f.weight = WfpValue::Uint8(static_cast<uint8_t>(n % 16));
  f.filterConditions = std::move(conditions);
  f.action.type = n % 3 == 0 ? p::kFwpActionBlock : p::kFwpActionPermit;
  return f;
}

// One input for the filter test. `name` points to a string literal and labels failures through
// SCOPED_TRACE.
struct FilterListCase {
  const char* name;
  std::vector<p::WfpFilter> filters;
};

std::vector<FilterListCase> filterLists() {
  std::vector<FilterListCase> cases;
  cases.push_back({"empty list", {}});
  cases.push_back(
      {"every condition value type", {filterOf(1, p::kLayerAleAuthConnectV6, everyValueType())}});
  {
    // The odd ones: no condition, no provider key, a description, provider
    // data, a 64-bit weight, a callout action's filter type.
    p::WfpFilter bare = filterOf(3, p::kLayerAleAuthRecvAcceptV4, {});
    // Leaves the encoded record with a null provider key, the case for which the test checks the
    // pointer before its place in the block.
    bare.providerKey.reset();
    bare.displayData.description = u"Permissive and blocking filters";
    bare.providerData = {9, 8, 7};
    // A 64-bit weight is stored behind a pointer, unlike the 8-bit one of filterOf, so this filter
    // is what exercises the weight's place in the block.
    bare.weight = WfpValue::Uint64(0x0123456789abcdefull);
    bare.action.filterType = {0xdddd, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    cases.push_back({"a filter without conditions or provider", {bare}});
  }
  {
    // More than a page, both families, every layer, each filter with a
    // different slice of the conditions.
    const p::WfpGuid layers[] = {p::kLayerAleAuthConnectV4, p::kLayerAleAuthRecvAcceptV4,
                                 p::kLayerAleAuthConnectV6, p::kLayerAleAuthRecvAcceptV6};
    const auto all = everyValueType();
    std::vector<p::WfpFilter> many;
    for (int n = 0; n < 60; ++n) {
      // Each slice runs from a moving start to the end of the 14 conditions: filter 0 has all 14,
      // filter 13 only the last, filter 14 all of them again. Neighbouring filters thus differ in
      // size, and an offset computed from the wrong filter's count shows.
      std::vector<p::WfpFilterCondition> slice(all.begin() + n % all.size(), all.end());
      many.push_back(filterOf(n, layers[n % 4], std::move(slice)));
    }
    cases.push_back({"a long list", std::move(many)});
  }
  return cases;
}

// The pointers a condition value holds, with the bytes each points to.
void expectInside(const void* block, const FWP_CONDITION_VALUE0& v) {
  // Only types whose value sits behind a pointer are listed. Numbers of up to 32 bits are held in
  // the union itself, so the default case has nothing to check.
  switch (v.type) {
    case FWP_UINT64:
      EXPECT_TRUE(inside(block, v.uint64, 8));
      break;
    case FWP_BYTE_ARRAY16_TYPE:
      EXPECT_TRUE(inside(block, v.byteArray16, 16));
      break;
    case FWP_BYTE_BLOB_TYPE:
    case FWP_SECURITY_DESCRIPTOR_TYPE:
      // Both blob types keep a pointer to the same structure in the union, so `byteBlob` serves
      // for either. There are two steps to follow, the structure and then its data, and each must
      // lie in the block.
      EXPECT_TRUE(inside(block, v.byteBlob, sizeof(FWP_BYTE_BLOB)));
      EXPECT_TRUE(inside(block, v.byteBlob->data, v.byteBlob->size));
      break;
    case FWP_SID:
      // Eight bytes are the fixed head of a SID: revision, count and authority. The
      // sub-authorities after it, 24 more bytes for the SID used here, are covered by the
      // comparison of the values read back.
      EXPECT_TRUE(inside(block, v.sid, 8));
      break;
    case FWP_V4_ADDR_MASK:
      EXPECT_TRUE(inside(block, v.v4AddrMask, sizeof(FWP_V4_ADDR_AND_MASK)));
      break;
    case FWP_V6_ADDR_MASK:
      EXPECT_TRUE(inside(block, v.v6AddrMask, sizeof(FWP_V6_ADDR_AND_MASK)));
      break;
    case FWP_RANGE_TYPE:
      EXPECT_TRUE(inside(block, v.rangeValue, sizeof(FWP_RANGE0)));
      // Number bounds such as ports 67 to 68 are inline; address bounds are two further pointers.
      // Looking at the low bound's type is enough, as both ends of these ranges are built with the
      // same type.
      if (v.rangeValue->valueLow.type == FWP_BYTE_ARRAY16_TYPE) {
        EXPECT_TRUE(inside(block, v.rangeValue->valueLow.byteArray16, 16));
        EXPECT_TRUE(inside(block, v.rangeValue->valueHigh.byteArray16, 16));
      }
      break;
    default:
      break;
  }
}

TEST(EncodeRoundTripTest, EnumeratedFiltersReadBackAsGivenFromOneBlock) {
  for (const FilterListCase& c : filterLists()) {
    SCOPED_TRACE(c.name);
    // `entries` is at once the array of record pointers and the start of the heap block, which is
    // why it is passed as `block` below. An empty list must give a block as well, not null.
    FWPM_FILTER0** entries = EncodeFilters(c.filters);
    ASSERT_NE(entries, nullptr);
    for (size_t i = 0; i < c.filters.size(); ++i) {
      SCOPED_TRACE(i);
      const FWPM_FILTER0* f = entries[i];
      // Asserted, not expected, so that the test stops before DecodeFilter reads through a pointer
      // that leads outside the block.
      ASSERT_TRUE(inside(entries, f, sizeof *f));
      auto read = DecodeFilter(*f);
      ASSERT_TRUE(read.ok()) << read.error().Message();
      EXPECT_EQ(*read, c.filters[i]);
      // Two bytes are one UTF-16 unit, at least the terminator. Most of these filters have no
      // description, so an empty text must be a pointer to a terminator in the block and not null.
      EXPECT_TRUE(inside(entries, f->displayData.name, 2));
      EXPECT_TRUE(inside(entries, f->displayData.description, 2));
      if (f->providerKey != nullptr) {
        EXPECT_TRUE(inside(entries, f->providerKey, sizeof(GUID)));
      }
      if (f->weight.type == FWP_UINT64) {
        EXPECT_TRUE(inside(entries, f->weight.uint64, 8));
      }
      if (f->numFilterConditions > 0) {
        EXPECT_TRUE(inside(entries, f->filterCondition,
                           sizeof(FWPM_FILTER_CONDITION0) * f->numFilterConditions));
      }
      for (UINT32 k = 0; k < f->numFilterConditions; ++k) {
        expectInside(entries, f->filterCondition[k].conditionValue);
      }
    }
    // Comes after every check, since the records, their texts and their conditions all go with
    // this one call.
    HeapFree(GetProcessHeap(), 0, entries);
  }
}

// Each list, and an empty one, encoded and read back: the same values, each
// record and what it points to (`pointsInside`) inside the one block.
template <typename Record, typename Value, typename Decode, typename PointsInside>
void readBackFromOneBlock(const std::vector<Value>& values,
                          Record** (*encode)(const std::vector<Value>&), Decode decode,
                          PointsInside pointsInside) {
  // The empty list runs first and only checks that the encoder still returns a block that can be
  // freed.
  for (const auto& list : {std::vector<Value>{}, values}) {
    Record** entries = encode(list);
    ASSERT_NE(entries, nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(inside(entries, entries[i], sizeof(Record)));
      auto read = decode(*entries[i]);
      ASSERT_TRUE(read.ok()) << read.error().Message();
      // Compared through fieldsOf, so the template asks nothing of the value types beyond being
      // serializable.
      EXPECT_EQ(fieldsOf(*read), fieldsOf(list[i]));
      pointsInside(static_cast<const void*>(entries), *entries[i]);
    }
    HeapFree(GetProcessHeap(), 0, entries);
  }
}

TEST(EncodeRoundTripTest, EnumeratedProvidersSublayersAndSessionsReadBackAsGiven) {
  p::WfpProvider ours;
  ours.providerKey = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
  ours.displayData = {u"WireGuard", u"WireGuard provider"};
  // Paired with `ours` so that each optional part is once absent and once present: flags, provider
  // data and service name. Only the first member of the key changes.
  p::WfpProvider other = ours;
  other.providerKey.data1 = 0x99;
  other.flags = 0x1;
  other.providerData = {1, 2, 3, 4};
  other.serviceName = u"BFE";
  p::WfpSublayer sublayer;
  sublayer.subLayerKey = {0x44444444, 0x5555, 0x6666, {8, 7, 6, 5, 4, 3, 2, 1}};
  sublayer.displayData = {u"WireGuard filters", u"Permissive and blocking filters"};
  sublayer.providerKey = ours.providerKey;
  // The largest value the record's 16-bit weight can hold.
  sublayer.weight = 0xffff;
  p::WfpSublayer unowned = sublayer;
  unowned.providerKey.reset();
  // Windows' 32-bit flags, of which the MinGW record declares 16.
  unowned.flags = 0x00010001;
  unowned.providerData = {5};
  unowned.weight = 1;
  p::WfpSessionEntry session;
  session.session.sessionKey = {0x77777777, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
  session.session.displayData = {u"WireGuard", u"WireGuard dynamic session"};
  session.session.flags = 0x1;
  session.session.txnWaitTimeoutInMSec = 0xffffffff;
  session.processId = 1234;
  session.userName = u"NT AUTHORITY\\SYSTEM";
  // Names and user name stay at their defaults, yet the checks below still want both pointers in
  // the block, so missing texts must be encoded as empty ones.
  p::WfpSessionEntry unnamed;
  unnamed.processId = 0x7fffffff;
  unnamed.kernelMode = true;

  // A braced list gives the template nothing to deduce `Value` from; the element type comes from
  // the encoder's parameter.
  readBackFromOneBlock<FWPM_PROVIDER0>(
      {ours, other}, &EncodeProviders, &DecodeProvider,
      [](const void* block, const FWPM_PROVIDER0& e) {
        EXPECT_TRUE(inside(block, e.displayData.name, 2));
        if (e.serviceName != nullptr) {
          // Eight bytes are the three letters of BFE and the terminator, two bytes each. A longer
          // service name here would need a larger count to be checked whole.
          EXPECT_TRUE(inside(block, e.serviceName, 8));
        }
        if (e.providerData.size > 0) {
          EXPECT_TRUE(inside(block, e.providerData.data, e.providerData.size));
        }
      });
  readBackFromOneBlock<FWPM_SUBLAYER0>({sublayer, unowned}, &EncodeSublayers, &DecodeSublayer,
                                       [](const void* block, const FWPM_SUBLAYER0& e) {
                                         EXPECT_TRUE(inside(block, e.displayData.name, 2));
                                         if (e.providerKey != nullptr) {
                                           EXPECT_TRUE(inside(block, e.providerKey, sizeof(GUID)));
                                         }
                                       });
  readBackFromOneBlock<FWPM_SESSION0>({session, unnamed}, &EncodeSessions, &DecodeSessionEntry,
                                      [](const void* block, const FWPM_SESSION0& e) {
                                        EXPECT_TRUE(inside(block, e.displayData.name, 2));
                                        EXPECT_TRUE(inside(block, e.username, 2));
                                      });
}

p::SocketAddress socketAddress(uint16_t family, uint8_t first, uint8_t last, uint32_t scope = 0) {
  p::SocketAddress a;
  a.family = family;
  a.bytes[0] = first;
  // The last byte of the address is at index 3 for IPv4 and 15 for IPv6, so (kAfInet, 192, 1) sets
  // the outer bytes of 192.0.0.1. The bytes between keep their defaults.
  a.bytes[family == p::kAfInet ? 3 : 15] = last;
  a.scope_id = scope;
  return a;
}

// Rows whose every field has a value of its own, so a field written into
// another's place shows.
p::RouteRow routeOf(uint16_t family, int n) {
  p::RouteRow r;
  r.interface_luid = 0x0035000001000000ull + n;
  r.interface_index = 12 + n;
  // The scope is set for IPv6 only: an IPv4 socket address has no member for it, so a nonzero one
  // could not come back. The cast wraps from row 256 on, but the interface LUID still differs in
  // each row.
  r.destination.prefix =
      socketAddress(family, 10, static_cast<uint8_t>(n), family == p::kAfInet6 ? 7 : 0);
  r.destination.prefix_length = family == p::kAfInet ? 24 : 64;
  r.next_hop = socketAddress(family, 192, 1);
  r.site_prefix_length = 3;
  r.valid_lifetime = 0xffffffff;
  r.preferred_lifetime = 1000 + n;
  r.metric = 5 + n;
  r.protocol = 3;
  // Together with `publish`, which follows n % 3, the two flags take all four combinations in rows
  // 0 to 3, so swapping them shows.
  r.loopback = n % 2 == 1;
  r.autoconfigure_address = true;
  r.publish = n % 3 == 0;
  r.immortal = true;
  r.age = 77;
  r.origin = 0;
  return r;
}

p::UnicastAddressRow addressOf(uint16_t family, int n) {
  p::UnicastAddressRow a;
  a.address = socketAddress(family, family == p::kAfInet ? 10 : 0xfd, static_cast<uint8_t>(n),
                            family == p::kAfInet6 ? 9 : 0);
  a.interface_luid = 0x0035000002000000ull + n;
  a.interface_index = 30 + n;
  a.prefix_origin = 1;
  a.suffix_origin = 2;
  a.valid_lifetime = 0xffffffff;
  // One less than the valid lifetime, so that the two members cannot be exchanged unnoticed.
  a.preferred_lifetime = 0xfffffffe;
  a.on_link_prefix_length = family == p::kAfInet ? 32 : 128;
  a.skip_as_source = n % 2 == 0;
  a.dad_state = 4;
  // Differs from the 9 that an IPv6 address above carries as its own scope, as the row has both
  // and they are easily confused.
  a.scope_id = 5;
  // The upper half is nonzero, so cutting the stamp to 32 bits would show.
  a.creation_time_stamp = 0x01d9000000000000ll + n;
  return a;
}

// One table to build; the position of a family in the list is also the `n` given to routeOf and
// addressOf.
struct TableCase {
  const char* name;
  std::vector<uint16_t> families;  // one row per entry
};

TEST(EncodeRoundTripTest, MibTablesReadBackAsGiven) {
  std::vector<uint16_t> long_list;
  for (int n = 0; n < 300; ++n) long_list.push_back(n % 2 == 0 ? p::kAfInet : p::kAfInet6);
  const TableCase cases[] = {
      {"empty table", {}},
      {"IPv4", {p::kAfInet}},
      {"IPv6", {p::kAfInet6}},
      {"a long table of both families", long_list},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<p::RouteRow> routes;
    std::vector<p::UnicastAddressRow> addresses;
    for (size_t n = 0; n < c.families.size(); ++n) {
      routes.push_back(routeOf(c.families[n], static_cast<int>(n)));
      addresses.push_back(addressOf(c.families[n], static_cast<int>(n)));
    }
    MIB_IPFORWARD_TABLE2* route_table = WriteRouteTable(routes);
    ASSERT_NE(route_table, nullptr);
    // The count must be right before the loop below indexes the table by the number of rows given.
    // The rows follow the count directly in the table, unlike the filtering engine's records,
    // which are reached through pointers.
    ASSERT_EQ(route_table->NumEntries, routes.size());
    EXPECT_TRUE(
        inside(route_table, &route_table->Table[0], sizeof(MIB_IPFORWARD_ROW2) * routes.size()));
    for (size_t i = 0; i < routes.size(); ++i) {
      EXPECT_EQ(fieldsOf(ReadRoute(route_table->Table[i])), fieldsOf(routes[i])) << i;
    }
    HeapFree(GetProcessHeap(), 0, route_table);

    MIB_UNICASTIPADDRESS_TABLE* address_table = WriteAddressTable(addresses);
    ASSERT_NE(address_table, nullptr);
    ASSERT_EQ(address_table->NumEntries, addresses.size());
    EXPECT_TRUE(inside(address_table, &address_table->Table[0],
                       sizeof(MIB_UNICASTIPADDRESS_ROW) * addresses.size()));
    for (size_t i = 0; i < addresses.size(); ++i) {
      EXPECT_EQ(fieldsOf(ReadAddress(address_table->Table[i])), fieldsOf(addresses[i])) << i;
    }
    HeapFree(GetProcessHeap(), 0, address_table);
  }
}

TEST(EncodeRoundTripTest, IpInterfaceRowsOfBothFamiliesReadBackAsGiven) {
  for (uint16_t family : {p::kAfInet, p::kAfInet6}) {
    SCOPED_TRACE(family);
    p::IpInterfaceRow r;
    r.family = family;
    r.interface_luid = 0x0035000003000000ull;
    r.interface_index = 41;
    r.max_reassembly_size = 65535;
    r.interface_identifier = 0x0102030405060708ull;
    r.min_router_advertisement_interval = 200;
    r.max_router_advertisement_interval = 600;
    r.advertising_enabled = true;
    r.weak_host_receive = true;
    r.use_neighbor_unreachability_detection = true;
    r.other_stateful_configuration_supported = true;
    r.router_discovery_behavior = 2;
    r.dad_transmits = 1;
    r.base_reachable_time = 30000;
    r.retransmit_time = 1000;
    r.path_mtu_discovery_timeout = 600000;
    r.link_local_address_behavior = 1;
    r.link_local_address_timeout = 4;
    // Each element has its own value, so a shifted or repeated index shows.
    for (size_t i = 0; i < r.zone_indices.size(); ++i) r.zone_indices[i] = 100 + i;
    r.site_prefix_length = family == p::kAfInet ? 0 : 64;
    r.metric = 25;
    r.nl_mtu = family == p::kAfInet ? 1420 : 1280;
    r.connected = true;
    r.supports_router_discovery = true;
    r.reachable_time = 27000;
    // The transmit and receive bits do not overlap, so offloads written to the wrong side read
    // back differently.
    r.transmit_offload = 0x0f;
    r.receive_offload = 0x30;
    r.disable_default_routes = true;
    MIB_IPINTERFACE_ROW row;
    // Filled with a pattern so that a member the writer skips reads back as 0xcc bytes and not as
    // a plausible zero.
    std::memset(&row, 0xcc, sizeof row);
    WriteIpInterface(r, &row);
    EXPECT_EQ(fieldsOf(ReadIpInterface(row)), fieldsOf(r));
  }
}

// MIB_IF_ROW2 has no reader in the stand-in (the program only reads it):
// the members a reader takes, checked one by one. The alias is what a
// reader looks the tunnel's interface up by.
TEST(EncodeRoundTripTest, InterfaceRowCarriesTheAliasAndTheInterfacesIdentity) {
  p::InterfaceGuid guid;
  for (size_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(0x10 + i);
  const std::string long_alias(300, 'x');
  // The aliases go in as UTF-8 and come out as UTF-16: C3 BC becomes U+00FC and E2 82 AC becomes
  // U+20AC. The 300 letters must be cut to IF_MAX_STRING_SIZE, which is 256, leaving room for the
  // terminator.
  const struct {
    const char* name;
    std::string alias;
    std::wstring expected;
  } cases[] = {
      {"the tunnel's name", "Orvel_Tunnel", L"Orvel_Tunnel"},
      {"beyond ASCII", "T\xC3\xBCnnel \xE2\x82\xAC", L"T\u00fcnnel \u20ac"},
      {"longer than the member", long_alias, std::wstring(IF_MAX_STRING_SIZE, L'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p::InterfaceRow r{0x0035000004000000ull, 17, c.alias, 1420, 1};
    MIB_IF_ROW2 row;
    std::memset(&row, 0xcc, sizeof row);
    WriteInterface(r, guid, &row);
    // The string is read up to its first zero, so with the 0xcc fill a missing terminator makes
    // this comparison fail.
    EXPECT_EQ(std::wstring(row.Alias), c.expected);
    EXPECT_EQ(row.InterfaceLuid.Value, r.interface_luid);
    EXPECT_EQ(row.InterfaceIndex, r.interface_index);
    // Compares memory, not GUID members: the sixteen bytes must be copied in order, with no
    // swapping of the first three fields.
    EXPECT_EQ(std::memcmp(&row.InterfaceGuid, guid.bytes.data(), 16), 0);
    EXPECT_EQ(row.Mtu, 1420u);
    EXPECT_EQ(row.OperStatus, IfOperStatusUp);
  }
}

TEST(EncodeRoundTripTest, DnsSettingsRecordReadsBackAsGiven) {
  const p::DnsInterfaceSettings cases[] = {
      {1, p::kDnsSettingNameServer | p::kDnsSettingSearchList, "10.64.0.1,1.1.1.1", "corp.example"},
      {1, p::kDnsSettingNameServer | p::kDnsSettingSearchList | p::kDnsSettingIpv6,
       "fd00::53,2001:db8::1", "corp.example,b\xC3\xBC.example"},
      {1, p::kDnsSettingNameServer | p::kDnsSettingSearchList, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_server);
    DnsInterfaceSettings1 record;
    // With this fill the null checks on Domain and ProfileNameServer prove that the writer clears
    // them, which matters for a record whose pointers are later released.
    std::memset(&record, 0xcc, sizeof record);
    ASSERT_TRUE(WriteDnsSettings(c, &record));
    EXPECT_EQ(fieldsOf(ReadDnsSettings(record)), fieldsOf(c));
    EXPECT_EQ(record.Domain, nullptr);
    EXPECT_EQ(record.ProfileNameServer, nullptr);
    // Each text a heap block of its own, for the free function to release.
    EXPECT_TRUE(inside(record.NameServer, record.NameServer, 2 * (c.name_server.size() + 1)));
    // Only the terminator's size is asked for, because the UTF-8 length does not give the UTF-16
    // size here: the list with ü has 24 bytes but 23 units. The server list is plain ASCII, so its
    // formula holds: 17 characters need 36 bytes.
    EXPECT_TRUE(inside(record.SearchList, record.SearchList, 2));
    // Two calls, as the texts do not share a block; empty texts are allocated and released in the
    // same way.
    HeapFree(GetProcessHeap(), 0, record.NameServer);
    HeapFree(GetProcessHeap(), 0, record.SearchList);
  }
}

}  // namespace
}  // namespace orvel::standin
