// Plain fixed-size array with unchecked element access.
#pragma once

namespace remosaic {

template <typename T, unsigned long N>
struct Array {
    unsigned long size() const { return N; }
    const T& operator[](unsigned long index) const { return mElems[index]; }
    T& operator[](unsigned long index) { return mElems[index]; }
    const T* data() const { return mElems; }
    T* data() { return mElems; }

    T mElems[N];
};

}  // namespace remosaic
