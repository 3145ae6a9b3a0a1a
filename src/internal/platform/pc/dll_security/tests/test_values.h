// Values the installation-directory tests share.
#pragma once

namespace orvel::dll_security {

inline constexpr const char* kRoot = R"(C:\Program Files\Orvel)";
// SHA-256 of "abc" (the published test vector).
inline constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace orvel::dll_security
