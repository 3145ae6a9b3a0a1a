/*
 * Checks the libgcrypt version and then marks initialisation finished; call_once makes callers
 * that arrive meanwhile wait until both steps are done.
 */
#include "base/gcrypt_init.h"

#include <gcrypt.h>

#include <mutex>

#include "base/fatal.h"

namespace orvel {

void InitGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION)) Fatal("libgcrypt version mismatch");
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace orvel
