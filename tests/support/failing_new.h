// Replaces the non-throwing operator new in a test binary so that chosen calls fail.
#pragma once

namespace remosaic_test {

// The n-th non-throwing allocation from now fails (1 = the next one); 0 disables.
void failNthNothrowNew(int n);
// Every non-throwing allocation fails while set.
void failAllNothrowNew(bool fail);
// Non-throwing allocations made since the last reset, failed ones included.
int nothrowNewCount();
void resetNothrowNewCount();
// True while a non-throwing operator new takes its memory from the throwing form, so that a
// replaced throwing form can tell those calls from direct ones.
bool insideNothrowNew();

}  // namespace remosaic_test
