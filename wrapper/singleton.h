// Process-wide single instance, created on first use and destroyed on request; no lock.
#pragma once

#include <cstring>
#include <new>

namespace remosaic {

template <typename T>
class Singleton {
  public:
    // Answers null when the instance can't be allocated; the next call tries again.
    static T* get() {
        if (mInst == nullptr) {
            void* memory = ::operator new(sizeof(T), std::nothrow);
            if (memory != nullptr) {
                memset(memory, 0, sizeof(T));
                // Stores before a constructor runs count as dead to an optimising compiler;
                // the barrier keeps the fill. Types still initialise what they rely on.
                asm volatile("" : : "r"(memory) : "memory");
                mInst = new (memory) T();
            }
        }
        return mInst;
    }

    static void release() {
        if (mInst != nullptr) {
            mInst->~T();
            ::operator delete(mInst);
        }
        mInst = nullptr;
    }

    static T* mInst;
};

template <typename T>
T* Singleton<T>::mInst = nullptr;

}  // namespace remosaic
