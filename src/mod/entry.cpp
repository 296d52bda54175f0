// The module entry point of longreach.dll.
#include "runtime/runtime.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    return bf::runtime::entry_worker(module, reason, "longreach");
}
