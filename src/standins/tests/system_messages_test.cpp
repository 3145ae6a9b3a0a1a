// The messages between the stand-in libraries and the simulated system
// process: a record arrives as it was sent, with every field; a truncated
// or inflated message is refused rather than read as a half-filled record.
#include "standins/system/system_messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::standin {
namespace {

template <typename T>
std::vector<uint8_t> encode(const T& value) {
  MessageWriter out;
  out(value);
  return out.Bytes();
}

platform::WfpFilter filterWithEverything() {
  platform::WfpFilter f;
  f.filterKey = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  f.displayData = {u"Block \u00e9 all", u"desc"};
  f.flags = 0x9;
  f.providerKey = platform::WfpGuid{7, 8, 9, {}};
  f.providerData = {0, 0xff, 0x10};
  f.layerKey.data1 = 0xabcdef;
  f.subLayerKey.data2 = 42;
  f.weight.type = platform::WfpDataType::kUint64;
  f.weight.number = 0x0102030405060708ull;
  platform::WfpFilterCondition range;
  range.fieldKey.data3 = 3;
  range.matchType = platform::WfpMatchType::kRange;
  range.conditionValue.type = platform::WfpDataType::kRange;
  range.conditionValue.rangeType = platform::WfpDataType::kByteArray16;
  range.conditionValue.bytes16[0] = 0xfd;
  range.conditionValue.bytes16High[15] = 0x01;
  platform::WfpFilterCondition blob;
  blob.conditionValue.type = platform::WfpDataType::kSid;
  blob.conditionValue.blob = {1, 5, 0, 0, 0, 0, 0, 5, 0x20};
  blob.conditionValue.second = 24;
  f.filterConditions = {range, blob};
  f.action.type = 0x1003;
  f.action.filterType.data1 = 5;
  return f;
}

TEST(SystemMessagesTest, AFilterArrivesWithEveryConditionAndOptionalPart) {
  const platform::WfpFilter sent = filterWithEverything();
  std::vector<uint8_t> bytes = encode(sent);
  platform::WfpFilter got;
  MessageReader in(bytes);
  ASSERT_TRUE(in(got));
  EXPECT_TRUE(in.Complete());
  EXPECT_TRUE(got == sent);

  // An absent provider key stays absent, not a zero key.
  platform::WfpFilter without = sent;
  without.providerKey.reset();
  bytes = encode(without);
  MessageReader again(bytes);
  ASSERT_TRUE(again(got));
  EXPECT_FALSE(got.providerKey.has_value());
}

// Every field of a row travels: changing any one of them changes the
// message. A field left out of the list would go as zero unnoticed.
template <typename Row>
void expectEveryFieldTravels(const std::vector<std::function<void(Row&)>>& changes) {
  const std::vector<uint8_t> plain = encode(Row{});
  for (size_t i = 0; i < changes.size(); ++i) {
    Row row{};
    changes[i](row);
    EXPECT_NE(encode(row), plain) << "field " << i << " is not sent";
  }
}

TEST(SystemMessagesTest, EveryFieldOfARouteAndAnAddressIsSent) {
  using R = platform::RouteRow;
  expectEveryFieldTravels<R>({
      [](R& r) { r.interface_luid = 1; },
      [](R& r) { r.interface_index = 1; },
      [](R& r) { r.destination.prefix.family = 2; },
      [](R& r) { r.destination.prefix.bytes[15] = 1; },
      [](R& r) { r.destination.prefix.scope_id = 1; },
      [](R& r) { r.destination.prefix_length = 1; },
      [](R& r) { r.next_hop.bytes[3] = 1; },
      [](R& r) { r.site_prefix_length = 1; },
      [](R& r) { r.valid_lifetime = 1; },
      [](R& r) { r.preferred_lifetime = 1; },
      [](R& r) { r.metric = 1; },
      [](R& r) { r.protocol = 1; },
      [](R& r) { r.loopback = true; },
      [](R& r) { r.autoconfigure_address = true; },
      [](R& r) { r.publish = true; },
      [](R& r) { r.immortal = true; },
      [](R& r) { r.age = 1; },
      [](R& r) { r.origin = 1; },
  });
  using A = platform::UnicastAddressRow;
  expectEveryFieldTravels<A>({
      [](A& a) { a.address.bytes[0] = 1; },
      [](A& a) { a.interface_luid = 1; },
      [](A& a) { a.interface_index = 1; },
      [](A& a) { a.prefix_origin = 1; },
      [](A& a) { a.suffix_origin = 1; },
      [](A& a) { a.valid_lifetime = 1; },
      [](A& a) { a.preferred_lifetime = 1; },
      [](A& a) { a.on_link_prefix_length = 1; },
      [](A& a) { a.skip_as_source = true; },
      [](A& a) { a.dad_state = 1; },
      [](A& a) { a.scope_id = 1; },
      [](A& a) { a.creation_time_stamp = -1; },
  });
}

// A notification of a change without a row (Windows passes a null row)
// arrives without one; a zero row would name interface 0.
TEST(SystemMessagesTest, ANotificationWithoutARowArrivesWithoutOne) {
  NotificationMessage sent{7, 2, std::nullopt, std::nullopt};
  const std::vector<uint8_t> bytes = encode(sent);
  NotificationMessage got;
  got.interface_row.emplace();
  MessageReader in(bytes);
  ASSERT_TRUE(in(got));
  EXPECT_EQ(got.cookie, 7u);
  EXPECT_EQ(got.type, 2u);
  EXPECT_FALSE(got.interface_row.has_value());
  EXPECT_FALSE(got.route_row.has_value());
}

TEST(SystemMessagesTest, ATruncatedOrInflatedMessageIsRefused) {
  const std::vector<uint8_t> whole = encode(filterWithEverything());
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
    platform::WfpFilter got;
    MessageReader in(part);
    EXPECT_FALSE(in(got)) << "read whole from " << cut << " of " << whole.size() << " bytes";
  }
  // A count of four billion conditions in a short message.
  std::vector<uint8_t> inflated = encode(std::vector<platform::WfpFilterCondition>{});
  inflated[0] = inflated[1] = inflated[2] = inflated[3] = 0xff;
  std::vector<platform::WfpFilterCondition> got;
  MessageReader in(inflated);
  EXPECT_FALSE(in(got));
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace orvel::standin
