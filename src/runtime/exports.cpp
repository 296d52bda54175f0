// The four functions through which the loader talks to the mod. Nothing is thrown across them.
#include "runtime/loader_interface.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"

extern "C" {

const char* bfmod_name() { return bf::runtime::runtime().name; }

std::int32_t bfmod_status(void* buffer, std::uint32_t size) { return bf::runtime::copy_status(buffer, size); }

void* bfmod_service(const char* name, std::uint32_t min_size, std::uint32_t* size_out) {
    return bf::runtime::find_service(name, min_size, size_out);
}

std::int32_t bfmod_shutdown() { return bf::runtime::shutdown_runtime(); }
}
