// Gain-map generation with its crosstalk map at a low address: the address test and its dump.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "fakes/recording_lib.h"
#include "server_fixture.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

constexpr size_t kXtalkBytes = size_t{2040} * 1536 * 2;  // the quad50 crosstalk map
constexpr uintptr_t kLowPage = 65536;

// A mapping at kLowPage that the next array new of the crosstalk map's size hands out, at
// `address`, and that the matching delete unmaps.
struct LowMap {
    bool mapped;
    bool handedOut;
    uintptr_t address;
    size_t length;
    int unmaps;
};

LowMap gLow;

// False, with errno set, when the kernel refuses the mapping.
bool mapLow(uintptr_t address) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t length = (address - kLowPage + kXtalkBytes + page - 1) / page * page;
    void* where = reinterpret_cast<void*>(kLowPage);
    void* got = mmap(where, length, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) return false;
    if (got != where) {  // a kernel without the flag takes it as a hint
        munmap(got, length);
        errno = EEXIST;
        return false;
    }
    gLow = {true, false, address, length, 0};
    return true;
}

void unmapLow() {
    munmap(reinterpret_cast<void*>(kLowPage), gLow.length);
    gLow.mapped = false;
    gLow.handedOut = false;
    gLow.unmaps++;
}

using DeleteArrayFn = void (*)(void*);

// The array delete this binary would have had: the C++ runtime's, or a sanitizer's.
DeleteArrayFn realDeleteArray() {
    static DeleteArrayFn real = reinterpret_cast<DeleteArrayFn>(dlsym(RTLD_NEXT, "_ZdaPv"));
    if (real == nullptr) abort();
    return real;
}

}  // namespace

// Like the default, from the throwing form, but for the one mapped block; tests never exhaust
// real memory.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gLow.mapped && !gLow.handedOut && size == kXtalkBytes) {
        gLow.handedOut = true;
        return reinterpret_cast<void*>(gLow.address);
    }
    return ::operator new[](size);
}

void operator delete[](void* memory) noexcept {
    if (gLow.handedOut && reinterpret_cast<uintptr_t>(memory) == gLow.address) {
        unmapLow();
        return;
    }
    realDeleteArray()(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    ::operator delete[](memory);
}

namespace {

struct AddressCase {
    const char* name;
    uintptr_t address;
    const char* dump;  // the dump property; out of range, every dump fails
    bool refused;      // the error line and the exception dump
    int result;
    bool generated;  // the library ran and the flag is set
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

const AddressCase kAddressCases[] = {
    {"AtTheFloor", kLowPage, "0", true, 1, true},
    {"AtTheFloorWithFailingDump", kLowPage, "17", true, -1, false},
    {"AboveTheFloor", kLowPage + 1, "0", false, 1, true},
};

class GainmapAddressTest : public ServerTest, public ::testing::WithParamInterface<AddressCase> {
  protected:
    void TearDown() override {
        ServerTest::TearDown();
        if (gLow.mapped) unmapLow();
    }
};

TEST_P(GainmapAddressTest, LowCrosstalkMapIsReportedAndDumped) {
    const AddressCase& c = GetParam();
    RequestInitParam init = initRequest();
    ASSERT_EQ(1, send(init));
    if (!mapLow(c.address)) {
        GTEST_SKIP() << "no mapping at " << kLowPage << ": " << strerror(errno)
                     << " (vm.mmap_min_addr above it, or the address taken)";
    }
    setProperty("vendor.remosaic.debug.dump", c.dump);
    mLog.clear();
    fake_reset();

    RequestGainmapGenParam request = mRegions.request();
    EXPECT_EQ(c.result, send(request));

    ASSERT_TRUE(gLow.handedOut);
    EXPECT_EQ(uint64_t{c.address}, store().xtalk_gainmap.addr);
    char line[64];
    snprintf(line, sizeof(line), "gainmap addr is wrong %p", reinterpret_cast<void*>(c.address));
    EXPECT_EQ(c.refused ? 1 : 0, mLog.count(line));
    EXPECT_EQ(c.refused, mLog.has(kServer, "doGainmapGen", line));
    EXPECT_EQ(c.generated ? 1 : 0, fake_count_of("Initialize_run4pixel"));
    EXPECT_EQ(c.generated, store().status[GAINMAP_GEN_DONE]);

    // The exception dump shows the store as the test found it: the map recorded, the
    // generation not yet done.
    std::string exception = dumpFile("parameter_exception_4000x3000.txt");
    if (c.refused && c.result == 1) {
        ASSERT_FALSE(exception.empty());
        ArgumentsStorage then = store();
        then.status[GAINMAP_GEN_DONE] = false;
        std::vector<uint8_t> content = readFile(exception);
        EXPECT_EQ(verboseReport(then), std::string(content.begin(), content.end()));
        EXPECT_EQ(1u, listDir(mDumpDir).size());
    } else {
        EXPECT_TRUE(listDir(mDumpDir).empty());
    }

    // The map goes back through the matching delete.
    mHost.destroy();
    EXPECT_EQ(1, gLow.unmaps);
    EXPECT_FALSE(gLow.mapped);
}

INSTANTIATE_TEST_SUITE_P(Addresses, GainmapAddressTest, ::testing::ValuesIn(kAddressCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
