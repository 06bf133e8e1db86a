# Cross build for 64-bit Arm Linux with Debian's aarch64-linux-gnu toolchain; tests run under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Target libraries come from two places: the cross toolchain's own tree and the arm64 multiarch
# packages (liblog, googletest) installed beside the host ones. The library architecture above
# keeps find_library and find_package in the arm64 multiarch folders; no find root is needed.
set(REMOSAIC_CROSS_PREFIX /usr/${CMAKE_LIBRARY_ARCHITECTURE})
set(REMOSAIC_MULTIARCH_LIBDIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})

# The cross loader and libc come first: they must be from the same glibc build. liblog lives in
# its own folder, which the loader does not search by default.
find_program(REMOSAIC_QEMU_AARCH64 qemu-aarch64)
if(NOT REMOSAIC_QEMU_AARCH64)
    set(REMOSAIC_QEMU_AARCH64 qemu-aarch64)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${REMOSAIC_QEMU_AARCH64}
    -L ${REMOSAIC_CROSS_PREFIX}
    -E LD_LIBRARY_PATH=${REMOSAIC_MULTIARCH_LIBDIR}/android:${REMOSAIC_CROSS_PREFIX}/lib:${REMOSAIC_MULTIARCH_LIBDIR}
)
