// libgcrypt must be initialised once before its first use; every user of it
// calls this first.
#pragma once

namespace orvel {

// Checks the library's version and finishes its initialisation, once per
// process, also when several threads get here together. A mismatch is a
// fatal error.
void InitGcrypt();

}  // namespace orvel
