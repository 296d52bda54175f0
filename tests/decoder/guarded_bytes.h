// Bytes placed to end exactly where an inaccessible page begins, so that a decoder read at or
// beyond the limit faults instead of passing unseen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

class guarded_bytes {
public:
    guarded_bytes() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        auto* base = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (!base || !VirtualProtect(base + page_, page_, PAGE_NOACCESS, &old)) std::abort();
#else
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        auto* base = static_cast<std::uint8_t*>(p);
        if (mprotect(base + page_, page_, PROT_NONE) != 0) std::abort();
#endif
        end_ = base + page_;
    }
    guarded_bytes(const guarded_bytes&) = delete;
    guarded_bytes& operator=(const guarded_bytes&) = delete;

    // Copies the first n bytes so that they end at the inaccessible page; returns their start.
    const std::uint8_t* place(const std::uint8_t* bytes, std::size_t n) {
        if (n) std::memcpy(end_ - n, bytes, n);
        return end_ - n;
    }
    const std::uint8_t* end() const { return end_; }

private:
    std::size_t page_ = 0;
    std::uint8_t* end_ = nullptr;
};
