// Names the file behind a handle value given in decimal, as this process
// sees it, or prints "none" when the value is no file handle here. A script
// command runs it to show which of its parent's handles it inherited.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("usage: handle_probe HANDLE_VALUE");
    return 2;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(std::strtoull(argv[1], nullptr, 10));
  char path[4096];
  const DWORD length = GetFinalPathNameByHandleA(handle, path, sizeof path, 0);
  if (length == 0 || length >= sizeof path) {
    std::puts("none");
  } else {
    std::printf("file %s\n", path);
  }
  return 0;
}
