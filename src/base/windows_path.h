// Lexical handling of Windows paths, the same on every build: the program
// forms its install paths and the log path by these rules whichever system
// compiles it. Both "\" and "/" separate elements; results use "\".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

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

// Whether `path` names the same file from any current directory: a volume
// followed by a separator ("C:\x"), or a UNC or device path.
bool WindowsPathIsAbs(std::string_view path);

// `target` relative to `base`, so that joining `base` and the result names
// `target`; both are cleaned first and compared element by element without
// regard to ASCII letter case, as Windows compares names. Fails when one is
// absolute and the other not, or when their volumes differ.
Result<std::string> WindowsPathRel(std::string_view base, std::string_view target);

}  // namespace orvel
