#include "conf/quoted_text.h"

#include <gtest/gtest.h>

namespace orvel::conf {
namespace {

// No text of the program quotes a secret key's value today (their faults
// name no offender, and their written form is key-shaped), so the rule by
// key is held to its word here: a short value shows only under a key on
// the list.
TEST(HideSecrets, ValuesShowOnlyUnderTheKeysOnTheList) {
  const char* shown[] = {"Address",    "DNS",        "MTU",      "Table",
                         "ListenPort", "AllowedIPs", "Endpoint", "PersistentKeepalive",
                         "PublicKey",  "PreUp",      "PostUp",   "PreDown",
                         "PostDown"};
  for (const char* key : shown)
    EXPECT_EQ(hideSecrets("a.b", TextPlace::ValueOf(key)), "a.b") << key;
  const char* hidden[] = {"PrivateKey", "PresharedKey", "Private Key", "privatekey2", ""};
  for (const char* key : hidden) {
    EXPECT_EQ(hideSecrets("a.b", TextPlace::ValueOf(key)), "(hidden)") << key;
  }
}

}  // namespace
}  // namespace orvel::conf
