/*
 * Exports a name string and accepts each loader notification without acting.
 */
#include <windows.h>
extern "C" __declspec(dllexport) const char* bfmod_name() { return "longreach"; }
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
