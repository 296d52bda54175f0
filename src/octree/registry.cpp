// The large tree registry: an open-addressing hash set of octree object addresses in static
// storage, with linear probing, deleted slots and a rebuild that clears them.
//
// Lookups stand on the path of every root call from many game threads, so they write nothing
// shared: changes are made under the lock held exclusively, and a lookup reads the slots without
// it. One slot store never hides another key from a lookup (an empty slot never lies before a live
// key on that key's probe path, and a key becomes deleted in one store), so only the rebuild,
// which empties the table, raises the version around its work; a lookup that overlapped a rebuild
// is made again, and after a few such overlaps it waits on the lock.
#include "octree/registry.h"

#include <windows.h>

#include "log/log.h"

namespace bf::octree {

namespace {

constexpr std::uint64_t empty_slot = 0;
constexpr std::uint64_t deleted_slot = 1;
constexpr std::uint32_t slot_mask = registry_slots - 1;
constexpr int unlocked_attempts = 4;

// What lookups read, on cache lines of its own.
struct alignas(64) lookup_state {
    std::atomic<std::uint32_t> version{0};  // odd while a rebuild runs
    std::atomic<std::uint64_t> slots[registry_slots];
};
lookup_state table;

// Changed under the exclusive lock only (the live count also by atomic steps, for the removal).
struct alignas(64) change_state {
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<std::uint32_t> live{0};
    std::uint32_t deleted = 0;
    std::uint32_t rebuilds = 0;
    std::atomic<std::uint8_t> full{0};
};
change_state changes;
std::uint64_t scratch[registry_slots];

std::uint64_t slot_value(std::uint32_t index) { return table.slots[index].load(std::memory_order_relaxed); }
void set_slot(std::uint32_t index, std::uint64_t value) { table.slots[index].store(value, std::memory_order_relaxed); }

bool probe(std::uint64_t key) {
    std::uint32_t index = registry_slot_of(key);
    for (std::uint32_t n = 0; n < registry_slots; ++n, index = (index + 1) & slot_mask) {
        const std::uint64_t value = slot_value(index);
        if (value == key) return true;
        if (value == empty_slot) return false;
    }
    return false;
}

// Stores a key at the first empty or deleted slot of its probe path; false when there is none.
bool store_key(std::uint64_t key) {
    std::uint32_t index = registry_slot_of(key);
    for (std::uint32_t n = 0; n < registry_slots; ++n, index = (index + 1) & slot_mask) {
        const std::uint64_t value = slot_value(index);
        if (value == empty_slot || value == deleted_slot) {
            if (value == deleted_slot) --changes.deleted;
            set_slot(index, key);
            return true;
        }
    }
    return false;
}

void rebuild() {
    const std::uint32_t version = table.version.load(std::memory_order_relaxed);
    table.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < registry_slots; ++i) {
        const std::uint64_t value = slot_value(i);
        if (value > deleted_slot) scratch[kept++] = value;
        set_slot(i, empty_slot);
    }
    changes.deleted = 0;
    for (std::uint32_t i = 0; i < kept; ++i) store_key(scratch[i]);
    ++changes.rebuilds;
    table.version.store(version + 2, std::memory_order_release);
}

}  // namespace

bool is_large_tree(const void* tree) {
    const auto key = reinterpret_cast<std::uint64_t>(tree);
    if (key < lowest_tree_address) return false;
    for (int attempt = 0; attempt < unlocked_attempts; ++attempt) {
        const std::uint32_t before = table.version.load(std::memory_order_acquire);
        if (before & 1) break;
        const bool found = probe(key);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (table.version.load(std::memory_order_relaxed) == before) return found;
    }
    AcquireSRWLockShared(&changes.lock);
    const bool found = probe(key);
    ReleaseSRWLockShared(&changes.lock);
    return found;
}

void register_tree(std::uint64_t key) {
    AcquireSRWLockExclusive(&changes.lock);
    bool stored = true;
    if (!probe(key)) {
        stored = store_key(key);
        if (stored) changes.live.fetch_add(1);
    }
    ReleaseSRWLockExclusive(&changes.lock);
    if (!stored && changes.full.exchange(1) == 0)
        log::mod_log("longreach: more than %u vehicle bodies - new ones keep the 256 tree", registry_slots);
}

void unregister_tree(std::uint64_t key) {
    AcquireSRWLockExclusive(&changes.lock);
    std::uint32_t index = registry_slot_of(key);
    for (std::uint32_t n = 0; n < registry_slots; ++n, index = (index + 1) & slot_mask) {
        const std::uint64_t value = slot_value(index);
        if (value == empty_slot) break;
        if (value != key) continue;
        set_slot(index, deleted_slot);
        changes.live.fetch_sub(1);
        if (++changes.deleted >= rebuild_after_deletions) rebuild();
        break;
    }
    ReleaseSRWLockExclusive(&changes.lock);
}

std::uint32_t registry_live_count() { return changes.live.load(); }

std::uint32_t registry_deleted_count() {
    AcquireSRWLockShared(&changes.lock);
    const std::uint32_t deleted = changes.deleted;
    ReleaseSRWLockShared(&changes.lock);
    return deleted;
}

std::uint32_t registry_rebuild_count() {
    AcquireSRWLockShared(&changes.lock);
    const std::uint32_t rebuilds = changes.rebuilds;
    ReleaseSRWLockShared(&changes.lock);
    return rebuilds;
}

}  // namespace bf::octree
