#include "platform/win32/unique_resource.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/win32/native_handles.h"
#endif

namespace orvel::platform::win32 {
namespace {

// What the release functions below were given, in order.
std::vector<int> released;
void releaseInt(int value) { released.push_back(value); }

// A handle kind whose "nothing held" is -1, like INVALID_HANDLE_VALUE.
using Owned = UniqueResource<int, &releaseInt, -1>;

int pointed_to[2];
std::vector<int*> released_pointers;
void releasePointer(int* value) { released_pointers.push_back(value); }

// A pointer kind whose "nothing held" is null, like LocalFree's.
using OwnedPointer = UniqueResource<int*, &releasePointer>;

class UniqueResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    released.clear();
    released_pointers.clear();
  }
};

TEST_F(UniqueResourceTest, ReleasesOnceWhenDestroyed) {
  { Owned owner(7); }
  EXPECT_EQ(released, std::vector<int>{7});
}

TEST_F(UniqueResourceTest, NothingHeldIsNeverReleased) {
  {
    Owned empty;
    Owned invalid(-1);
    OwnedPointer null_pointer;
    EXPECT_FALSE(empty);
    EXPECT_FALSE(invalid);
    EXPECT_FALSE(null_pointer);
  }
  EXPECT_TRUE(released.empty());
  EXPECT_TRUE(released_pointers.empty());
}

TEST_F(UniqueResourceTest, MovedFromOwnerReleasesNothing) {
  {
    Owned first(3);
    Owned second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), 3);
    Owned third;
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.Get(), 3);
  }
  EXPECT_EQ(released, std::vector<int>{3});
}

TEST_F(UniqueResourceTest, AssigningOverAnOwnerReleasesWhatItHeld) {
  Owned target(1);
  Owned source(2);
  target = std::move(source);
  EXPECT_EQ(released, std::vector<int>{1});
  Owned& same = target;
  target = std::move(same);  // a self-move keeps the value
  EXPECT_EQ(target.Get(), 2);
  EXPECT_EQ(released, std::vector<int>{1});
}

TEST_F(UniqueResourceTest, PutReleasesTheOldValueBeforeACallWritesANewOne) {
  OwnedPointer owner(&pointed_to[0]);
  int** slot = owner.Put();
  EXPECT_EQ(released_pointers, std::vector<int*>{&pointed_to[0]});
  EXPECT_EQ(*slot, nullptr);
  *slot = &pointed_to[1];  // what a Windows call does with the address
  owner.Reset();
  EXPECT_EQ(released_pointers, (std::vector<int*>{&pointed_to[0], &pointed_to[1]}));
  EXPECT_FALSE(owner);
}

TEST_F(UniqueResourceTest, DetachGivesTheValueUpWithoutReleasingIt) {
  int kept = 0;
  {
    Owned owner(9);
    kept = owner.Detach();
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(kept, 9);
  EXPECT_TRUE(released.empty());
}

#ifdef _WIN32
// The kinds' "nothing held" values are the ones their calls answer on
// failure, and a real handle is closed once, when its owner goes.
TEST(NativeHandleKinds, FailedOpenHoldsNothingAndAHeldHandleIsClosed) {
  const UniqueFileHandle missing(CreateFileW(L"C:\\no such folder\\no such file", GENERIC_READ, 0,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_EQ(missing.Get(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(missing);

  HANDLE raw = nullptr;
  {
    const UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    raw = event.Get();
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(raw, &flags));
  }
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(raw, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
#endif

}  // namespace
}  // namespace orvel::platform::win32
