// Memory for the fuzz target that is faulted in once and reused by every input.
#include "fuzz/fuzz_memory.h"

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace remosaic_fuzz {

namespace {

constexpr uint64_t kAlignment = 16;  // what malloc and new give

[[noreturn]] void die(const char* what) {
    fprintf(stderr, "fuzz memory: %s\n", what);
    __sanitizer_print_stack_trace();
    abort();
}

uint64_t pageSize() {
    static const uint64_t size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return size;
}

uint64_t roundUp(uint64_t value, uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// `bytes` (whole pages) followed by an inaccessible page, all poisoned so that the sanitizer
// reports a stray access before the hardware does; returns the guard page.
uint8_t* mapWithGuard(uint64_t bytes) {
    void* base = mmap(nullptr, bytes + pageSize(), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    uint8_t* guard = static_cast<uint8_t*>(base) + bytes;
    if (mprotect(guard, pageSize(), PROT_NONE) != 0) die("no guard page");
    ASAN_POISON_MEMORY_REGION(base, bytes + pageSize());
    return guard;
}

// The aligned start of `bytes` that end as close to `end` as the alignment allows.
uint8_t* endingAt(uint8_t* end, uint64_t bytes) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(end) - bytes) &
                                      ~(kAlignment - 1));
}

// The sanitizer maps each block above its size classes anew and unmaps it after its quarantine,
// so every gain-map generation would fault in some 8 MB afresh. Such blocks are recycled here,
// with the sanitizer's checks kept: a block ends next to a guard page, all it does not hold is
// poisoned, a freed block is reused only once some two generations (16 MiB) more have been
// freed, and a bad delete[] aborts.
constexpr size_t kLargestSizeClass = size_t{1} << 17;  // the sanitizer's
constexpr size_t kLargestRecycled = size_t{64} << 20;
constexpr uint64_t kQuarantineBytes = uint64_t{16} << 20;
constexpr size_t kMaxBlocks = 48;

struct Block {
    uint8_t* end;  // the guard page
    uint64_t capacity;
    uint8_t* user;  // null while free
    uint64_t size;
    uint64_t freedAt;  // gFreedBytes right after it was freed
};

std::mutex gLock;
Block gBlocks[kMaxBlocks];
size_t gBlockCount = 0;
uint64_t gFreedBytes = 0;

// The smallest block that fits and has waited long enough, or a new one; null when out of both.
void* takeBlock(size_t size) {
    std::lock_guard<std::mutex> lock(gLock);
    Block* best = nullptr;
    for (size_t i = 0; i < gBlockCount; i++) {
        Block& block = gBlocks[i];
        bool ready = block.user == nullptr && block.capacity >= size &&
                     gFreedBytes - block.freedAt >= kQuarantineBytes;
        if (ready && (best == nullptr || block.capacity < best->capacity)) best = &block;
    }
    if (best == nullptr) {
        if (gBlockCount == kMaxBlocks) return nullptr;
        uint64_t capacity = roundUp(size + kAlignment, pageSize());
        uint8_t* end = mapWithGuard(capacity);
        if (end == nullptr) return nullptr;
        best = &gBlocks[gBlockCount++];
        *best = {end, capacity, nullptr, 0, 0};
    }
    best->size = size;
    best->user = endingAt(best->end, size);
    ASAN_UNPOISON_MEMORY_REGION(best->user, size);
    return best->user;
}

// False for memory outside every block.
bool giveBack(void* pointer) {
    std::lock_guard<std::mutex> lock(gLock);
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    for (size_t i = 0; i < gBlockCount; i++) {
        Block& block = gBlocks[i];
        if (p < block.end - block.capacity || p >= block.end + pageSize()) continue;
        if (p != block.user) die("delete[] of a recycled block it does not hold: twice, or inside");
        ASAN_POISON_MEMORY_REGION(block.user, block.size);
        block.user = nullptr;
        gFreedBytes += block.size;
        block.freedAt = gFreedBytes;
        return true;
    }
    return false;
}

}  // namespace

FrameArena::FrameArena(uint64_t capacity)
    : mEnd(mapWithGuard(roundUp(capacity + kAlignment, pageSize()))),
      mCapacity(capacity),
      mHeld(nullptr),
      mHeldBytes(0) {
    if (mEnd == nullptr) die("no mapping for the frames");
}

uint8_t* FrameArena::hold(uint64_t bytes) {
    if (mHeld != nullptr) die("a frame arena holds one frame at a time");
    if (bytes > mCapacity) die("a frame beyond the arena");
    mHeldBytes = bytes != 0 ? bytes : 1;
    mHeld = endingAt(mEnd, mHeldBytes);
    ASAN_UNPOISON_MEMORY_REGION(mHeld, mHeldBytes);
    return mHeld;
}

void FrameArena::release() {
    if (mHeld == nullptr) return;
    ASAN_POISON_MEMORY_REGION(mHeld, mHeldBytes);
    mHeld = nullptr;
}

size_t recycledBlocksHeld() {
    std::lock_guard<std::mutex> lock(gLock);
    size_t held = 0;
    for (size_t i = 0; i < gBlockCount; i++) held += gBlocks[i].user != nullptr ? 1 : 0;
    return held;
}

}  // namespace remosaic_fuzz

// The library takes its gain maps with nothrow new[] and gives them back with delete[]; every
// other allocation, and every check on it, stays with the sanitizer.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size > remosaic_fuzz::kLargestSizeClass && size <= remosaic_fuzz::kLargestRecycled) {
        if (void* block = remosaic_fuzz::takeBlock(size)) return block;
    }
    // The sanitizer's own new[]: under its default options a failed allocation is reported by
    // either form.
    return ::operator new[](size);
}

void operator delete[](void* pointer) noexcept {
    if (pointer != nullptr && remosaic_fuzz::giveBack(pointer)) return;
    // The sanitizer's own delete[], in the one form not replaced here.
    ::operator delete[](pointer, std::nothrow);
}
