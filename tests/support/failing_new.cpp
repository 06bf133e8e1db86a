// Replaces the non-throwing operator new in a test binary so that chosen calls fail.
#include "support/failing_new.h"

#include <cstddef>
#include <new>

namespace remosaic_test {

namespace {

int gFailAt = 0;  // countdown to the allocation that fails
bool gFailAll = false;
int gCount = 0;
int gNesting = 0;  // non-throwing calls under way

bool shouldFail() {
    gCount++;
    if (gFailAll) return true;
    if (gFailAt > 0 && --gFailAt == 0) return true;
    return false;
}

}  // namespace

void failNthNothrowNew(int n) {
    gFailAt = n;
}
void failAllNothrowNew(bool fail) {
    gFailAll = fail;
}
int nothrowNewCount() {
    return gCount;
}
void resetNothrowNewCount() {
    gCount = 0;
}
bool insideNothrowNew() {
    return gNesting > 0;
}

// Marks the time a non-throwing call spends in the throwing form.
struct NothrowScope {
    NothrowScope() { gNesting++; }
    ~NothrowScope() { gNesting--; }
};

}  // namespace remosaic_test

// Forward to the throwing forms so that the matching delete (and a sanitizer's bookkeeping)
// sees the allocation kind it expects; tests never exhaust real memory.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (remosaic_test::shouldFail()) return nullptr;
    remosaic_test::NothrowScope scope;
    return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (remosaic_test::shouldFail()) return nullptr;
    remosaic_test::NothrowScope scope;
    return ::operator new[](size);
}
