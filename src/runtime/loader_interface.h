// What stands behind the loader's exports: the status copy, the service lookup, the shutdown.
#pragma once
#include <cstdint>

namespace bf::runtime {

// What bfmod_status does: 0 for a null buffer or one below the header, else the (cut) copy and 1.
std::int32_t copy_status(void* buffer, std::uint32_t size);

void* find_service(const char* name, std::uint32_t min_size, std::uint32_t* size_out);
void clear_services();

// The shutdown sequence behind bfmod_shutdown: 0, 2 (start did not end) or 3 (callback running).
std::int32_t shutdown_runtime();

// Where every thread of start_mod_thread starts: such a thread holds its own reference on the
// module, so the shutdown need not wait for it to leave the module's code.
const void* mod_thread_entry();

}  // namespace bf::runtime
