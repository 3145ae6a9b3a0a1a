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
    return ElementEnd(path, 4);
  }
  // "\\host\share": both elements belong to the volume.
  const size_t host_end = ElementEnd(path, 2);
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
    r = dotdot = 1;
  }
  const size_t n = path.size();
  while (r < n) {
    if (IsSlash(path[r])) {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || IsSlash(path[r + 1]))) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || IsSlash(path[r + 2]))) {
      r += 2;
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '\\') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '\\';
        out += "..";
        dotdot = out.size();
      }
    } else {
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
  std::string dir = WindowsPathClean(path.substr(volume_length, i - volume_length));
  std::string volume(path.substr(0, volume_length));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  if (dir == "." && volume_length > 2) return volume;
  return volume + dir;
}

}  // namespace orvel
