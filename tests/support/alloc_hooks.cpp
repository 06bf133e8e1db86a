// Counts a test binary's heap allocations and frees, and fails chosen ones; link into one test
// only.
#include "support/alloc_hooks.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "support/failing_new.h"

namespace remosaic_test {

namespace {

using MallocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

MallocFn gRealMalloc = nullptr;
FreeFn gRealFree = nullptr;
bool gResolving = false;
size_t gFailSize = 0;
bool gFailThrowing = false;
long gCount = 0;
long gFrees = 0;
long gThrowing = 0;

// The allocator this binary would have used: libc's, or a sanitizer's when one is loaded.
void resolve() {
    if (gResolving) abort();  // the loader itself allocated while looking the allocator up
    gResolving = true;
    gRealMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    gRealFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
    gResolving = false;
    if (gRealMalloc == nullptr || gRealFree == nullptr) abort();
}

MallocFn realMalloc() {
    if (gRealMalloc == nullptr) resolve();
    return gRealMalloc;
}

FreeFn realFree() {
    if (gRealFree == nullptr) resolve();
    return gRealFree;
}

void release(void* memory) {
    if (memory == nullptr) return;
    gFrees++;
    realFree()(memory);
}

}  // namespace

void failNextMallocOfSize(size_t size) {
    gFailSize = size;
}
void failThrowingNew(bool fail) {
    gFailThrowing = fail;
}
long allocationCount() {
    return gCount;
}
long freeCount() {
    return gFrees;
}
long throwingNewCount() {
    return gThrowing;
}
void resetAllocationCount() {
    gCount = 0;
    gFrees = 0;
    gThrowing = 0;
}

}  // namespace remosaic_test

extern "C" void* malloc(size_t size) {
    using namespace remosaic_test;
    gCount++;
    if (gFailSize != 0 && size == gFailSize) {
        gFailSize = 0;
        return nullptr;
    }
    return realMalloc()(size);
}

extern "C" void free(void* memory) {
    remosaic_test::release(memory);
}

// Every operator new is counted and takes its memory from the real malloc, so its delete is
// free; an armed malloc failure is kept for the malloc caller it is meant for. The
// non-throwing forms take their memory from here too, so they are let through a throwing
// failure.
void* operator new(std::size_t size) {
    using namespace remosaic_test;
    gCount++;
    if (!insideNothrowNew()) {
        gThrowing++;
        if (gFailThrowing) throw std::bad_alloc();
    }
    void* memory = realMalloc()(size != 0 ? size : 1);
    if (memory == nullptr) abort();  // these tests never exhaust memory
    return memory;
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* memory) noexcept {
    remosaic_test::release(memory);
}
void operator delete[](void* memory) noexcept {
    remosaic_test::release(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    remosaic_test::release(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    remosaic_test::release(memory);
}
