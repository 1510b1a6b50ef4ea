// The Windows load hook. The library has nothing to set up or tear down, so
// every reason (process and thread attach and detach) reports success.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
