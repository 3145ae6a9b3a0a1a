#include <gtest/gtest.h>

#include "conf/resolve.h"

namespace orvel::conf {
namespace {

// The real resolver: localhost is answered from the hosts file, without a
// network.
TEST(SystemResolverTest, Localhost) {
  auto address = resolveHostnameOnce("localhost", platform::SystemResolver());
  ASSERT_TRUE(address.ok()) << address.error().Message();
  EXPECT_TRUE(*address == "127.0.0.1" || *address == "::1") << *address;
}

}  // namespace
}  // namespace orvel::conf
