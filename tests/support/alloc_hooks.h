// Counts a test binary's heap allocations and frees, and fails chosen ones; link into one test
// only.
#pragma once

#include <cstddef>

namespace remosaic_test {

// The next malloc of exactly `size` bytes answers null, once; other sizes pass. 0 disarms.
void failNextMallocOfSize(size_t size);
// While set, every throwing operator new and new[] throws std::bad_alloc; the non-throwing
// forms, the only ones the library uses, keep working.
void failThrowingNew(bool fail);

// Since the last reset: heap allocations (malloc calls, and operator new of every form, which
// here take their memory from malloc); frees of a block (free and every operator delete, null
// excepted); calls of the throwing operator new and new[] by callers other than the
// non-throwing forms, failed ones included. calloc and realloc are not seen.
long allocationCount();
long freeCount();
long throwingNewCount();
void resetAllocationCount();

}  // namespace remosaic_test
