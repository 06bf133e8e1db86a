// Test environment helpers: system properties and scratch directories.
#pragma once

#include <string>

namespace remosaic_test {

// Sets a system property as setprop would; "" unsets it. A refused set fails the test.
void setProperty(const char* name, const char* value);
// The debug properties at known values: every level logs, no dumps, no status report, no
// bypass.
void setKnownDebugProperties();
// A fresh directory under $REMOSAIC_TEST_TMP (or /tmp), named after `prefix`.
std::string makeTempDir(const char* prefix = "test");

}  // namespace remosaic_test
