// Lexical handling of Windows paths, the same on every build: the program
// forms its install paths and the log path by these rules whichever system
// compiles it. Both "\" and "/" separate elements; results use "\".
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// The length of the leading volume name: "C:" gives 2, "\\host\share\x"
// gives the length of "\\host\share", "\\?\C:\x" and "\\.\dev\x" the
// length of their prefix and first element. 0 when there is none.
size_t WindowsVolumeNameLength(std::string_view path);

// The shortest path naming the same file by purely lexical processing: one
// "\" between elements, "." elements dropped, ".." elements applied to the
// element before them (and dropped at a root), "." for an empty result.
std::string WindowsPathClean(std::string_view path);

// Joins `base` and `element` with one "\" and cleans the result. Empty parts
// are skipped; after a bare drive ("C:") no separator is added, so the path
// stays relative to that drive's current directory.
std::string WindowsPathJoin(std::string_view base, std::string_view element);

// Everything but the last element, cleaned ("." when there is no directory).
std::string WindowsPathDir(std::string_view path);

}  // namespace orvel
