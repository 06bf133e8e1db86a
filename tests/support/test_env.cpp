// Test environment helpers: system properties and scratch directories.
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/system_properties.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace remosaic_test {

void setProperty(const char* name, const char* value) {
    // `ASSERT_EQ` returns from this function only, so the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(0, __system_property_set(name, value)) << name;
}

void setKnownDebugProperties() {
    // Level 3 selects the switch row that turns on errors, warnings, info and debug.
    setProperty("vendor.remosaic.debug.loglevel", "3");
    setProperty("vendor.remosaic.debug.dump", "0");
    setProperty("vendor.remosaic.debug.info", "0");
    setProperty("vendor.remosaic.debug.bypass", "0");
}

std::string makeTempDir(const char* prefix) {
    const char* root = getenv("REMOSAIC_TEST_TMP");
    std::string base = root != nullptr && root[0] != '\0' ? root : "/tmp";
    // `mkdir` creates just the last path component, so the parent must exist; a base that is
    // already there is fine.
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        ADD_FAILURE() << "cannot make " << base << ": " << strerror(errno);
    }
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    // `mkdtemp` replaces the X characters in place, so it needs a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
        return base;
    }
    return name.data();
}

}  // namespace remosaic_test
