// The service table: named interfaces that a mod offers to other mods, looked up by bfmod_service.
#include <cstring>
#include <mutex>

#include "runtime/loader_interface.h"
#include "runtime/runtime.h"

namespace bf::runtime {

namespace {

struct service_slot {
    char name[service_name_capacity];
    std::uint32_t size;
    void* pointer;
};

struct service_table {
    std::mutex lock;
    service_slot slots[service_slots];
    std::size_t count = 0;
};

// At namespace scope, not a function-local static (see base/compat.h).
service_table table;

service_table& services() { return table; }

}  // namespace

bool register_service(const char* name, std::uint32_t size, void* pointer) {
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    if (length == 0 || length >= service_name_capacity) return false;
    service_table& t = services();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.count == service_slots) return false;
    service_slot& slot = t.slots[t.count++];
    std::memset(slot.name, 0, sizeof slot.name);
    std::memcpy(slot.name, name, length);
    slot.size = size;
    slot.pointer = pointer;
    return true;
}

void* find_service(const char* name, std::uint32_t min_size, std::uint32_t* size_out) {
    if (!name) return nullptr;
    service_table& t = services();
    std::lock_guard<std::mutex> hold(t.lock);
    for (std::size_t i = 0; i < t.count; ++i) {
        const service_slot& slot = t.slots[i];
        // A service of the right name but too small is passed over; a later one may fit.
        if (std::strcmp(slot.name, name) == 0 && slot.size >= min_size) {
            if (size_out) *size_out = slot.size;
            return slot.pointer;
        }
    }
    return nullptr;
}

void clear_services() {
    service_table& t = services();
    std::lock_guard<std::mutex> hold(t.lock);
    t.count = 0;
}

}  // namespace bf::runtime
