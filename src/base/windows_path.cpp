/*
 * Handles Windows paths purely as text, without asking the system about files or current
 * directories. A path is split into a volume, measured by WindowsVolumeNameLength, and the rest,
 * which WindowsPathClean reduces to its shortest form. Joining, taking the directory and making a
 * path relative all go through that cleaning, so they share its rules for roots, "." and "..".
 * WindowsPathRel relies on it most, as its comparison expects single backslashes and no leftover
 * "." elements.
 */
#include "base/windows_path.h"

namespace orvel {
namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Length of the element of `path` starting at `from` (up to a separator).
size_t ElementEnd(std::string_view path, size_t from) {
  while (from < path.size() && !IsSlash(path[from])) ++from;
  return from;
}

}  // namespace

size_t WindowsVolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) return 2;
  if (path.size() < 2 || !IsSlash(path[0]) || !IsSlash(path[1])) return 0;
  // "\\?\X" and "\\.\X": a device path; the volume is the prefix and X.
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSlash(path[3])) {
    // For "\\?\C:\x" this returns 6, so the volume is "\\?\C:".
    return ElementEnd(path, 4);
  }
  // "\\host\share": both elements belong to the volume.
  const size_t host_end = ElementEnd(path, 2);
  // A UNC volume needs a non-empty host and share. "\\host" and "\\host\" both give 0 and are then
  // treated as rooted paths without a volume.
  if (host_end == 2 || host_end >= path.size()) return 0;
  const size_t share_end = ElementEnd(path, host_end + 1);
  if (share_end == host_end + 1) return 0;
  return share_end;
}

std::string WindowsPathClean(std::string_view original) {
  const size_t volume_length = WindowsVolumeNameLength(original);
  std::string volume(original.substr(0, volume_length));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  const std::string_view path = original.substr(volume_length);
  if (path.empty()) {
    // A UNC volume alone stays as it is; "" and "C:" mean the current directory.
    if (volume_length > 2) return volume;
    return volume + ".";
  }
  const bool rooted = IsSlash(path[0]);
  std::string out;
  size_t dotdot = 0;  // where ".." can no longer back up
  size_t r = 0;
  if (rooted) {
    out += '\\';
    // Backing up stops after the root separator, so ".." at the root disappears: "\..\a" becomes
    // "\a".
    r = dotdot = 1;
  }
  const size_t n = path.size();
  while (r < n) {
    if (IsSlash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSlash(path[r + 1]))) {
      // This branch also takes a "." that ends the path, which is why the next test can read
      // path[r + 1].
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSlash(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        // Cuts the last element together with the separator before it: "a\b" becomes "a".
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '\\';
        out += "..";
        // A kept ".." must not be removed by a later one. In "..\a\..\.." the second ".." removes
        // "a", and the third finds nothing above this mark and is appended, giving "..\..".
        dotdot = out.size();
      }
    } else {
      // The root already ends in a separator, so its first element gets none.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '\\';
      // An element with a colon at the start of a relative path would read
      // as a drive ("a\..\c:" must not become "c:"), so it keeps a ".\".
      if (out.empty() && volume_length == 0 && r != 0) {
        for (size_t i = r; i < n && !IsSlash(path[i]); ++i) {
          if (path[i] == ':') {
            out += ".\\";
            break;
          }
        }
      }
      for (; r < n && !IsSlash(path[r]); ++r) out += path[r];
    }
  }
  if (out.empty()) out = ".";
  return volume + out;
}

std::string WindowsPathJoin(std::string_view base, std::string_view element) {
  // Two empty parts give an empty string, not the "." that cleaning would produce.
  if (base.empty()) return element.empty() ? std::string() : WindowsPathClean(element);
  std::string joined(base);
  const char last = base.back();
  if (IsSlash(last)) {
    // Never let two elements make a "\\" that would read as a UNC prefix.
    while (!element.empty() && IsSlash(element.front())) element.remove_prefix(1);
  } else if (last != ':' && !element.empty()) {
    joined += '\\';
  }
  joined += element;
  return WindowsPathClean(joined);
}

std::string WindowsPathDir(std::string_view path) {
  const size_t volume_length = WindowsVolumeNameLength(path);
  size_t i = path.size();
  while (i > volume_length && !IsSlash(path[i - 1])) --i;
  // The slice still ends in its separator. Cleaning drops it from "\a\" but keeps it when it is
  // the root, so "C:\b.exe" gives "C:\".
  std::string dir = WindowsPathClean(path.substr(volume_length, i - volume_length));
  std::string volume(path.substr(0, volume_length));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  if (dir == "." && volume_length > 2) return volume;
  return volume + dir;
}

}  // namespace orvel

namespace orvel {
namespace {

// Folds only A-Z; other bytes, including those of non-ASCII letters, must match exactly.
bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool WindowsPathIsAbs(std::string_view path) {
  const size_t volume_length = WindowsVolumeNameLength(path);
  if (volume_length == 0) return false;
  if (volume_length > 2) return true;  // UNC and device paths
  return path.size() > 2 && IsSlash(path[2]);
}

Result<std::string> WindowsPathRel(std::string_view base_path, std::string_view target_path) {
  const std::string base = WindowsPathClean(base_path);
  const std::string target = WindowsPathClean(target_path);
  const auto fail = [&] {
    return Error("can't make " + std::string(target_path) + " relative to " +
                 std::string(base_path));
  };
  const size_t base_volume = WindowsVolumeNameLength(base);
  const size_t target_volume = WindowsVolumeNameLength(target);
  // Volumes are compared without regard to case too, so "C:" and "c:" agree.
  if (!EqualFoldAscii(std::string_view(base).substr(0, base_volume),
                      std::string_view(target).substr(0, target_volume))) {
    return fail();
  }
  std::string_view b = std::string_view(base).substr(base_volume);
  std::string_view t = std::string_view(target).substr(target_volume);
  // "." has no elements to walk; as an empty base it adds no ".." and the target comes back whole.
  if (b == ".") b = "";
  if (t == ".") t = "";
  const bool base_rooted = !b.empty() && b[0] == '\\';
  const bool target_rooted = !t.empty() && t[0] == '\\';
  if (base_rooted != target_rooted) return fail();
  if (base_rooted) {
    b.remove_prefix(1);
    t.remove_prefix(1);
  }
  // Walk both paths element by element while they agree.
  size_t bi = 0, ti = 0;
  while (true) {
    const size_t be = ElementEnd(b, bi);
    const size_t te = ElementEnd(t, ti);
    // Stops at the end of either path or at the first difference. For "a\b" and "a\c\d" that
    // leaves "b" and "c\d", which gives "..\c\d".
    if (bi >= b.size() || ti >= t.size() ||
        !EqualFoldAscii(b.substr(bi, be - bi), t.substr(ti, te - ti))) {
      break;
    }
    // Moves past the separator, so that both indexes stand at the start of an element or at the
    // end.
    bi = be < b.size() ? be + 1 : be;
    ti = te < t.size() ? te + 1 : te;
  }
  const std::string_view rest_of_base = b.substr(bi);
  // Leaving a directory reached by ".." would need its name, which the text does not give.
  if (rest_of_base == "..") return fail();
  if (rest_of_base.substr(0, 3) == "..\\") return fail();
  std::string out;
  if (!rest_of_base.empty()) {
    // A cleaned remainder has no trailing separator, so it holds one element more than separators:
    // "a\b" needs "..\..".
    size_t elements = 1;
    for (char c : rest_of_base) {
      if (c == '\\') ++elements;
    }
    for (size_t i = 0; i < elements; ++i) {
      if (!out.empty()) out += '\\';
      out += "..";
    }
  }
  const std::string_view rest_of_target = t.substr(ti);
  if (!rest_of_target.empty()) {
    if (!out.empty()) out += '\\';
    out += rest_of_target;
  }
  // Nothing left on either side means that both paths name the same place.
  if (out.empty()) out = ".";
  return out;
}

}  // namespace orvel
