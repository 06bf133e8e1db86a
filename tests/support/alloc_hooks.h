// Counts a test binary's heap allocations and fails a chosen malloc; link into one test only.
#pragma once

#include <cstddef>

namespace remosaic_test {

// The next malloc of exactly `size` bytes answers null, once; other sizes pass. 0 disarms.
void failNextMallocOfSize(size_t size);
// Heap allocations since the last reset: malloc calls, and operator new of every form, which
// here take their memory from malloc.
long allocationCount();
void resetAllocationCount();

}  // namespace remosaic_test
