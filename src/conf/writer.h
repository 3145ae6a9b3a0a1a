// The configuration written back as text in its canonical form: every
// value in its canonical text, keys in a fixed order, lists joined by ", ".
#pragma once

#include <string>

#include "conf/config.h"

namespace orvel::conf {

// The canonical text; it reads back to the same configuration.
std::string ToWgQuick(const Config& config);

// The same text for people to read, with the private key and the preshared
// keys written as "(hidden)" (an absent key, all zero, is written as it is)
// and the interface's public key, which is no secret, as a comment beside
// its private key. Such text goes into tickets and chats; it does not load.
std::string ToWgQuickWithSecretsHidden(const Config& config);

}  // namespace orvel::conf
