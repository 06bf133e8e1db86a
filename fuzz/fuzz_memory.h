// Memory for the fuzz target that is faulted in once and reused by every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace remosaic_fuzz {

// Room for one frame argument at a time, in one mapping made once: pages cost a fault the first
// time the library touches them and never again. A held frame ends next to a guard page, and every
// byte outside it stays poisoned, so the library's reads and writes are checked as on the heap.
class FrameArena {
  public:
    explicit FrameArena(uint64_t capacity);
    FrameArena(const FrameArena&) = delete;
    FrameArena& operator=(const FrameArena&) = delete;

    // `bytes` up to the capacity; a size of 0 still gives one byte, as malloc(1) would.
    uint8_t* hold(uint64_t bytes);
    void release();
    bool held() const { return mHeld != nullptr; }

  private:
    uint8_t* mEnd;  // where the guard page begins
    uint64_t mCapacity;
    uint8_t* mHeld;
    uint64_t mHeldBytes;
};

// Large nothrow arrays (the library's gain maps) still held by the library.
size_t recycledBlocksHeld();

}  // namespace remosaic_fuzz
