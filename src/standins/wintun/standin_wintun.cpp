// Stand-in for wintun.dll in test installation directories (never shipped):
// the tunnel process only checks that the file matches its manifest row, so
// the library does nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
