// Host system properties: set, get, length limits, unset, and the environment fallback.
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Several tests share this name and a value stays set for the life of the process, so each sets
// what it needs before it reads.
constexpr const char* kName = "vendor.remosaic.test.prop";

// Reads into exactly PROP_VALUE_MAX bytes of heap, so the sanitizer build sees any overrun.
struct Read {
    // The return value of the get call, kept apart from the text so that a length that disagrees
    // with it shows.
    int length;
    std::string value;
};

Read get(const char* name) {
    std::unique_ptr<char[]> buffer(new char[PROP_VALUE_MAX]);
    // The filler holds no NUL, so a NUL found afterwards was written by the call.
    memset(buffer.get(), 'Z', PROP_VALUE_MAX);
    int length = __system_property_get(name, buffer.get());
    // The search is bounded by the buffer, where strlen would run past its end if the NUL were
    // missing.
    const char* end = static_cast<const char*>(memchr(buffer.get(), '\0', PROP_VALUE_MAX));
    // EXPECT, since ASSERT cannot be used in a function that returns a value; the next line
    // therefore still has to cope with a null end.
    EXPECT_NE(nullptr, end) << "no NUL within " << PROP_VALUE_MAX << " bytes";
    return {length, end != nullptr ? std::string(buffer.get(), end - buffer.get()) : std::string()};
}

}  // namespace

TEST(PropertiesTest, ValueMaxIs92) {
    EXPECT_EQ(92, PROP_VALUE_MAX);
}

TEST(PropertiesTest, SetValueReadsBackWithItsLength) {
    // 91 characters and the NUL fill the 92 bytes exactly.
    const std::string longest(91, 'v');
    const char* values[] = {"1", "-1", "  2abc", "with blanks and % signs", longest.c_str()};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        ASSERT_EQ(0, __system_property_set(kName, value));
        Read read = get(kName);
        EXPECT_EQ(static_cast<int>(strlen(value)), read.length);
        EXPECT_EQ(value, read.value);
    }
}

TEST(PropertiesTest, GetWritesNothingBeyondTheValueBuffer) {
    ASSERT_EQ(0, __system_property_set(kName, std::string(91, 'q').c_str()));
    // Sixteen spare bytes follow the allowed 92. The value takes 0 to 90 and its NUL 91, so 92 to
    // 107 must keep the filler.
    char buffer[PROP_VALUE_MAX + 16];
    memset(buffer, 'Z', sizeof(buffer));
    EXPECT_EQ(91, __system_property_get(kName, buffer));
    EXPECT_EQ(std::string(91, 'q'), std::string(buffer));
    for (size_t i = PROP_VALUE_MAX; i < sizeof(buffer); i++) EXPECT_EQ('Z', buffer[i]) << i;
}

TEST(PropertiesTest, UnsetAnswersZeroAndEmptyText) {
    // Cleared because an exported variable of this name would answer in place of the unset
    // property.
    unsetenv("vendor.remosaic.test.never");
    Read never = get("vendor.remosaic.test.never");
    EXPECT_EQ(0, never.length);
    EXPECT_EQ("", never.value);

    // A value is set first, so the empty set has something to remove.
    ASSERT_EQ(0, __system_property_set(kName, "5"));
    ASSERT_EQ(0, __system_property_set(kName, ""));
    Read unset = get(kName);
    EXPECT_EQ(0, unset.length);
    EXPECT_EQ("", unset.value);
}

TEST(PropertiesTest, RefusedSetsAnswerMinusOneAndChangeNothing) {
    // One character more than fits beside the NUL.
    const std::string tooLong(92, 'x');
    const std::string longName(1000, 'n');
    const struct {
        const char* what;
        const char* name;
        const char* value;
    } cases[] = {
        {"null name", nullptr, "1"},
        {"null value", kName, nullptr},
        {"value of 92 characters", kName, tooLong.c_str()},
        {"name of 1000 characters", longName.c_str(), "1"},
        {"empty name", "", "1"},
    };
    ASSERT_EQ(0, __system_property_set(kName, "kept"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(-1, __system_property_set(c.name, c.value));
        // Read back after each refusal, including those aimed at other names, to show that the
        // earlier value survives.
        Read read = get(kName);
        EXPECT_EQ(4, read.length);
        EXPECT_EQ("kept", read.value);
    }
    EXPECT_EQ(0, get(longName.c_str()).length);
}

TEST(PropertiesTest, NullNameReadsAsUnset) {
    Read read = get(nullptr);
    EXPECT_EQ(0, read.length);
    EXPECT_EQ("", read.value);
}

// A property not set in the process answers the environment variable of the same name.
TEST(PropertiesTest, EnvironmentAnswersForPropertiesNotSetInProcess) {
    std::string longValue;
    // A running alphabet proves that the 91 characters kept are the first ones, in order.
    for (int i = 0; i < 200; i++) longValue += static_cast<char>('a' + i % 26);
    const struct {
        const char* env;
        int length;
        std::string value;
    } cases[] = {
        {"2", 1, "2"},
        {longValue.c_str(), 91, longValue.substr(0, 91)},
        {"", 0, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        // A fresh name per case: one set in the process would shadow the environment for good.
        std::string name = "vendor.remosaic.test.env" + std::to_string(index++);
        // The last argument replaces a variable that already exists, so the caller's environment
        // cannot alter the case.
        ASSERT_EQ(0, setenv(name.c_str(), c.env, 1));
        Read read = get(name.c_str());
        EXPECT_EQ(c.length, read.length);
        EXPECT_EQ(c.value, read.value);
        unsetenv(name.c_str());
    }
}

// Once a name has been set in the process the variable is no longer asked, not even after the
// empty set: the answer is then 0 characters, not "2".
TEST(PropertiesTest, SetInProcessShadowsTheEnvironmentEvenWhenUnset) {
    const char* name = "vendor.remosaic.test.shadowed";
    ASSERT_EQ(0, setenv(name, "2", 1));
    ASSERT_EQ(0, __system_property_set(name, "inproc"));
    Read set = get(name);
    EXPECT_EQ(6, set.length);
    EXPECT_EQ("inproc", set.value);

    // An unset in the process is what a device would see, whatever the shell exported.
    ASSERT_EQ(0, __system_property_set(name, ""));
    Read unset = get(name);
    EXPECT_EQ(0, unset.length);
    EXPECT_EQ("", unset.value);
    unsetenv(name);
}
