// Counts a test binary's heap allocations and fails a chosen malloc; link into one test only.
#include "support/alloc_hooks.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace remosaic_test {

namespace {

using MallocFn = void* (*)(size_t);

MallocFn gRealMalloc = nullptr;
bool gResolving = false;
size_t gFailSize = 0;
long gCount = 0;

// The allocator this binary would have used: libc's, or a sanitizer's when one is loaded.
MallocFn realMalloc() {
    if (gRealMalloc == nullptr) {
        if (gResolving) abort();  // the loader itself allocated while looking malloc up
        gResolving = true;
        gRealMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
        gResolving = false;
        if (gRealMalloc == nullptr) abort();
    }
    return gRealMalloc;
}

}  // namespace

void failNextMallocOfSize(size_t size) {
    gFailSize = size;
}
long allocationCount() {
    return gCount;
}
void resetAllocationCount() {
    gCount = 0;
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

// Every operator new is counted and takes its memory from the real malloc, so its delete is
// free; an armed malloc failure is kept for the malloc caller it is meant for.
void* operator new(std::size_t size) {
    remosaic_test::gCount++;
    void* memory = remosaic_test::realMalloc()(size != 0 ? size : 1);
    if (memory == nullptr) abort();  // these tests never exhaust memory
    return memory;
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* memory) noexcept {
    free(memory);
}
void operator delete[](void* memory) noexcept {
    free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    free(memory);
}
