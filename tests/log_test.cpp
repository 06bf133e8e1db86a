// Module logging: level property, switch table, line format.
#include "utils/log.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/system_properties.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "support/log_capture.h"

using namespace remosaic;
using remosaic_test::LogCapture;
using remosaic_test::LogLine;

namespace {

// What the library handed to __android_log_print, before liblog formats it.
struct PrintCall {
    // The level already translated to liblog's numbering, for example ANDROID_LOG_ERROR for level
    // 1.
    int priority;
    std::string tag;
    // Kept apart from the finished text so that a test can pin how the library splits a line into
    // prefix and message.
    std::string format;
    std::string text;
};

// Function-local static, so the list is built on first use and exists even for a line logged
// during static initialization. Records pile up over the whole process, so a test that counts them
// clears the list first.
std::vector<PrintCall>& printCalls() {
    static std::vector<PrintCall> calls;
    return calls;
}

}  // namespace

// liblog's own print cuts the whole line at 1023 bytes, prefix included, which would hide where
// the library cuts the message. This binary's definition takes the library's calls instead,
// records them and hands the full line on to liblog's logger unchanged.
extern "C" int __android_log_print(int priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The arguments are walked twice, once to measure and once to write. vsnprintf uses up the
    // list it is given, so the measuring pass gets its own copy and the second pass still starts
    // at the first argument.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length reports a formatting error and leaves the text empty. Otherwise the string
    // is sized to the exact length, with the terminating NUL not counted.
    std::string text(length > 0 ? length : 0, '\0');
    // The size is one more than the text because vsnprintf also writes a NUL, which lands on the
    // string's own terminator. With the exact length given, nothing is cut here, so a shortened
    // message must have been shortened by the library.
    vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    printCalls().push_back({priority, tag, format, text});
    // Takes finished text and formats nothing, so a percent sign in the message stays as it is.
    return __android_log_write(priority, tag, text.c_str());
}

namespace {

constexpr const char* kLevelProperty = "vendor.remosaic.debug.loglevel";

// An ASSERT leaves just the function it stands in, so a refused set marks the test as failed but
// the caller carries on with the previous property value.
void setLevelProperty(const char* value) {
    ASSERT_EQ(0, __system_property_set(kLevelProperty, value));
}

// The switches of one module at levels 0 to 4, as remosaic_get_log_level answers them.
using Switches = std::array<uint32_t, 5>;

// Takes a plain int so that a loop can count through the modules; the cast to the enum happens at
// the call. The index in the answer is the level itself.
Switches switchesOf(int module) {
    Switches answers{};
    for (int level = 0; level < 5; level++) {
        answers[level] = remosaic_get_log_level(static_cast<remosaic_log_t>(module),
                                                static_cast<remosaic_log_level_t>(level));
    }
    return answers;
}

// Index 0 is level 0, which is off in all four tables. Property value 0 opens nothing, while a
// value n from 1 to 3 opens levels 1 to n + 1: "1" opens error and warn, "2" adds info, "3" adds
// debug.
constexpr Switches kNone = {0, 0, 0, 0, 0};
constexpr Switches kErrorWarn = {0, 1, 1, 0, 0};  // also the switches before any refresh
constexpr Switches kUpToInfo = {0, 1, 1, 1, 0};
constexpr Switches kAll = {0, 1, 1, 1, 1};

// Walks modules 0 to 6 with EXPECT rather than ASSERT, so one wrong module does not hide the
// others; the trace says which one failed.
void expectEveryModule(const Switches& expected) {
    for (int module = 0; module < 7; module++) {
        SCOPED_TRACE("module " + std::to_string(module));
        EXPECT_EQ(expected, switchesOf(module));
    }
}

struct ValueCase {
    const char* value;
    Switches expected;
};

// Names the cases in test output (and ctest names) by the property text alone.
std::ostream& printValue(std::ostream& out, const char* value) {
    out << '"';
    for (const char* p = value; *p != '\0'; p++) {
        // A raw tab would be invisible in a test name, so it is spelled as a backslash and a t;
        // the value of a tab, a blank and 3 prints as "\t 3" in quotes.
        if (*p == '\t') {
            out << "\\t";
        } else {
            out << *p;
        }
    }
    return out << '"';
}

// gtest finds this by argument lookup, which is why it stands in the namespace of ValueCase.
// Without it gtest would print the raw bytes of the struct, pointer included, and the names would
// change from run to run.
std::ostream& operator<<(std::ostream& out, const ValueCase& c) {
    return printValue(out, c.value);
}

}  // namespace

TEST(LogTest, UnsetPropertyEnablesEverything) {
    // Setting the empty text counts as unset, so a value left by an earlier test in the same
    // process does not matter.
    __system_property_set("vendor.remosaic.debug.loglevel", "");
    LogCapture capture;
    EXPECT_EQ(1u, remosaic_get_log_level(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_DEBUG));
    REMOSAIC_LOGI(REMOSAIC_MODULE_SERVER, "hello %d", 5);
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("RemosaicServer", capture.lines()[0].module);
    // TEST turns its body into a member function called TestBody, and that is the function name
    // the macro picks up.
    EXPECT_EQ("TestBody", capture.lines()[0].function);
    EXPECT_EQ("hello 5", capture.lines()[0].message);
    EXPECT_EQ(ANDROID_LOG_INFO, capture.lines()[0].priority);
    EXPECT_EQ("Remosaic", capture.lines()[0].tag);
}

// Values that write the switches; their result does not depend on earlier checks.
class LevelValueTest : public testing::TestWithParam<ValueCase> {};

// Each value here lies in 0 to 3 once read, so the check rewrites all switches and the order of
// the cases is irrelevant.
TEST_P(LevelValueTest, EveryModuleFollowsTheProperty) {
    setLevelProperty(GetParam().value);
    expectEveryModule(GetParam().expected);
}

// The text counts by its leading decimal number: blanks and a plus sign before it are passed over
// and reading stops at the first other character. So "0x3" is 0, "3.9" is 3 and "2 3" is 2.
INSTANTIATE_TEST_SUITE_P(Values, LevelValueTest,
                         testing::Values(ValueCase{"", kAll},  // unset: counts as "3"
                                         ValueCase{"0", kNone}, ValueCase{"1", kErrorWarn},
                                         ValueCase{"2", kUpToInfo}, ValueCase{"3", kAll},
                                         ValueCase{"abc", kNone},  // no digits: 0
                                         ValueCase{"  2abc", kUpToInfo}, ValueCase{"\t 3", kAll},
                                         ValueCase{"+2", kUpToInfo}, ValueCase{"02", kUpToInfo},
                                         ValueCase{"0x3", kNone}, ValueCase{"3.9", kAll},
                                         ValueCase{"2 3", kUpToInfo}));

// Values outside 0..3 at the first check of the process: the initial switches stay. Relies on
// each case running in a fresh process, as our ctest setup does.
class FirstCheckTest : public testing::TestWithParam<const char*> {};

// The expected table equals that of "1", the state before any value has been accepted. If an
// accepted value such as "3" had come first, that table would still stand and the check would
// fail.
TEST_P(FirstCheckTest, KeepsInitialSwitches) {
    setLevelProperty(GetParam());
    expectEveryModule(kErrorWarn);
}

// 4 and -1 are the nearest values outside the range, 2147483647 is the largest int, and "-3abc"
// shows that a sign and trailing letters still give a number, here -3.
INSTANTIATE_TEST_SUITE_P(Values, FirstCheckTest,
                         testing::Values("1", "4", "7", "9", "-1", "2147483647", "-3abc"));

namespace {

// One property value and the switches expected right after it, which for an out-of-range value are
// those of the step before.
struct Step {
    const char* value;
    Switches expected;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
    return printValue(out, step.value);
}

}  // namespace

// A change of the property is seen at the next check; out-of-range values leave the switches.
// The fourth sequence begins with the first check of the process.

class LevelSequenceTest : public testing::TestWithParam<std::vector<Step>> {};

TEST_P(LevelSequenceTest, EachCheckSeesTheCurrentValue) {
    int index = 0;
    for (const Step& step : GetParam()) {
        SCOPED_TRACE("step " + std::to_string(index++) + " value \"" + step.value + "\"");
        setLevelProperty(step.value);
        expectEveryModule(step.expected);
    }
}

// What stays after an out-of-range value is the table of the previous step, not a default: "9"
// after "3" keeps all levels on, while "7" and "4" after "0" keep all off. The empty value after
// "-1" does write and turns everything on.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LevelSequenceTest,
    testing::Values(
        std::vector<Step>{{"3", kAll}, {"9", kAll}, {"0", kNone}, {"3", kAll}},
        std::vector<Step>{{"2", kUpToInfo}, {"-1", kUpToInfo}, {"", kAll}, {"1", kErrorWarn}},
        std::vector<Step>{{"0", kNone}, {"7", kNone}, {"4", kNone}, {"2", kUpToInfo}},
        std::vector<Step>{{"7", kErrorWarn}, {"0", kNone}, {"1", kErrorWarn}, {"3", kAll}},
        std::vector<Step>{{"1", kErrorWarn}, {"2", kUpToInfo}, {"2", kUpToInfo}, {"0", kNone}}));

// Modules and levels outside the tables answer 0; the sanitizer build shows any read beyond.
TEST(LogLevelTest, OutsideTheTablesAnswersZero) {
    // With every valid level from 1 up switched on, an answer of 0 cannot come from a closed
    // switch.
    setLevelProperty("3");
    // The last valid module is 6 and the last valid level 4, so 7, 5 and -1 are the nearest steps
    // outside. Several rows keep one index valid, so each index has to be checked by itself.
    const struct {
        int module;
        int level;
    } cases[] = {{7, 1},          {7, 4},          {-1, 1},  {-1, 4}, {100, 2},
                 {6, 5},          {0, 5},          {6, -1},  {0, -1}, {3, 7},
                 {2147483647, 1}, {6, 2147483647}, {-7, -7}, {7, 5},  {-2147483647, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("module " + std::to_string(c.module) + " level " + std::to_string(c.level));
        EXPECT_EQ(0u, remosaic_get_log_level(static_cast<remosaic_log_t>(c.module),
                                             static_cast<remosaic_log_level_t>(c.level)));
    }
    // The tables themselves are untouched by such questions.
    expectEveryModule(kAll);
}

TEST(LogLineTest, CarriesModuleFunctionLineAndMessageAtThePriorityOfTheLevel) {
    // In the order of the module numbers, since the loop index selects both the name and the
    // module.
    const char* names[7] = {"RemosaicClient", "RemosaicProxy", "RemosaicBinder", "RemosaicServer",
                            "RemosaicDaemon", "RemosaicLib",   "RemosaicUtils"};
    // The first entry fills the place of level 0, which the loop skips, so that a level indexes
    // its own priority.
    const int priorities[5] = {0, ANDROID_LOG_ERROR, ANDROID_LOG_WARN, ANDROID_LOG_INFO,
                               ANDROID_LOG_DEBUG};
    setLevelProperty("3");
    for (int module = 0; module < 7; module++) {
        EXPECT_STREQ(names[module], remosaic_module_name[module]);
        for (int level = 1; level <= 4; level++) {
            SCOPED_TRACE("module " + std::to_string(module) + " level " + std::to_string(level));
            LogCapture capture;
            // Cleared for each level, and the capture is new as well, so both counts below must be
            // exactly one.
            printCalls().clear();
            remosaic_debug_log(static_cast<remosaic_log_t>(module),
                               static_cast<remosaic_log_level_t>(level), "someFunction", 4711,
                               "value %d of %s", level, "x");

            // ASSERT, because the lines after it read element 0 and an empty list would make that
            // an invalid access.
            ASSERT_EQ(1u, printCalls().size());
            EXPECT_EQ(priorities[level], printCalls()[0].priority);
            EXPECT_EQ("Remosaic", printCalls()[0].tag);
            // The message arrives finished, as the last %s, and is not joined into the format. A
            // percent sign in it is therefore not taken for a conversion the second time round.
            EXPECT_EQ("(%s) <%s:%d> %s", printCalls()[0].format);

            ASSERT_EQ(1u, capture.lines().size());
            const LogLine& line = capture.lines()[0];
            EXPECT_EQ(priorities[level], line.priority);
            EXPECT_EQ("Remosaic", line.tag);
            // For module 0 and level 1 the line reads "(RemosaicClient) <someFunction:4711> value
            // 1 of x".
            EXPECT_EQ(std::string("(") + names[module] + ") <someFunction:4711> value " +
                          std::to_string(level) + " of x",
                      line.raw);
        }
    }
}

// The switches are asked by the macro; remosaic_debug_log itself does not look at them. A caller
// that bypasses the macro has to test the level on its own.
TEST(LogLineTest, WrittenEvenWhenTheSwitchIsOff) {
    setLevelProperty("0");
    ASSERT_EQ(0u, remosaic_get_log_level(REMOSAIC_MODULE_LIB, REMOSAIC_LOG_ERROR));
    LogCapture capture;
    for (int level = 1; level <= 4; level++) {
        remosaic_debug_log(REMOSAIC_MODULE_LIB, static_cast<remosaic_log_level_t>(level), "f",
                           level, "off %d", level);
    }
    // One capture spans all four calls, so index 3 holds the line of level 4.
    ASSERT_EQ(4u, capture.lines().size());
    EXPECT_EQ("(RemosaicLib) <f:1> off 1", capture.lines()[0].raw);
    EXPECT_EQ("(RemosaicLib) <f:4> off 4", capture.lines()[3].raw);
    EXPECT_EQ(ANDROID_LOG_DEBUG, capture.lines()[3].priority);
}

// Here the function does check its indexes, and level 0 is refused like those beyond the table,
// although it has a place in the switch table.
TEST(LogLineTest, LevelOrModuleOutsideTheTablesWritesNothing) {
    setLevelProperty("3");
    LogCapture capture;
    printCalls().clear();
    const struct {
        int module;
        int level;
    } cases[] = {{3, 0}, {3, 5}, {3, -1}, {0, 100}, {7, 1}, {-1, 1}, {100, 4}};
    for (const auto& c : cases) {
        remosaic_debug_log(static_cast<remosaic_log_t>(c.module),
                           static_cast<remosaic_log_level_t>(c.level), "f", 1, "dropped %s", "x");
    }
    // Checked at both ends: no call reached the print function above, and no line reached the log.
    EXPECT_TRUE(printCalls().empty());
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogLineTest, LineBreakAtTheEndStaysInTheMessage) {
    // No property is set first, because a direct call writes whatever the switches say.
    LogCapture capture;
    remosaic_debug_log(REMOSAIC_MODULE_SERVER, REMOSAIC_LOG_INFO, "f", 9, "done\n");
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("(RemosaicServer) <f:9> done\n", capture.lines()[0].raw);
}

// Up to 1023 characters are written whole; longer messages keep their first 1023.
TEST(LogLineTest, MessageIsCutAt1023Characters) {
    const struct {
        size_t length;
        size_t written;
    } cases[] = {{0, 0},       {1, 1},       {1022, 1022}, {1023, 1023},
                 {1024, 1023}, {1025, 1023}, {5000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        std::string message;
        // A running alphabet rather than one repeated letter, so that a dropped or shifted
        // character shows and not just a wrong length.
        for (size_t i = 0; i < c.length; i++) message += static_cast<char>('a' + i % 26);
        LogCapture capture;
        printCalls().clear();
        remosaic_debug_log(REMOSAIC_MODULE_CLIENT, REMOSAIC_LOG_WARN, "f", 1, "%s",
                           message.c_str());
        ASSERT_EQ(1u, capture.lines().size());
        EXPECT_EQ(message.substr(0, c.written), capture.lines()[0].message);
        // The limit holds for the message alone. The prefix here is 23 characters, so the longest
        // line comes to 23 + 1023 = 1046.
        EXPECT_EQ("(RemosaicClient) <f:1> " + message.substr(0, c.written), capture.lines()[0].raw);
    }
}

namespace {

int gEvaluations = 0;

// Returns the new count, so the first evaluation after a reset puts "evaluated 1" into the line.
int countEvaluation() {
    return ++gEvaluations;
}

// A line written through the macro from a named function, and its line number.
int logThroughMacroAtDebug() {
    // This call and the return must stay on adjacent lines: the return gives its own line number
    // minus one, and anything put between them would make the expected number wrong.
    REMOSAIC_LOGD(REMOSAIC_MODULE_DAEMON, "evaluated %d", countEvaluation());
    return __LINE__ - 1;
}

struct Widget {
    // Inside a constructor the function name is the name of the class, which is what the test
    // below expects in the line.
    Widget() { REMOSAIC_LOGW(REMOSAIC_MODULE_BINDER, "built"); }
};

}  // namespace

// The macro tests the level first and evaluates its arguments only for a written line.
TEST(LogMacroTest, EvaluatesArgumentsOnlyWhenTheLevelPasses) {
    // The count doubles as the number of lines expected, since a line that is written evaluates
    // its arguments once. "2" stops at info, so debug stays closed until "3" or the unset
    // property.
    const struct {
        const char* value;
        int evaluations;
    } cases[] = {{"0", 0}, {"1", 0}, {"2", 0}, {"3", 1}, {"", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        setLevelProperty(c.value);
        // Reset for each case; otherwise the last case would log "evaluated 2" and miss the
        // expected text.
        gEvaluations = 0;
        LogCapture capture;
        int line = logThroughMacroAtDebug();
        EXPECT_EQ(c.evaluations, gEvaluations);
        ASSERT_EQ(static_cast<size_t>(c.evaluations), capture.lines().size());
        if (c.evaluations == 1) {
            EXPECT_EQ("(RemosaicDaemon) <logThroughMacroAtDebug:" + std::to_string(line) +
                          "> evaluated 1",
                      capture.lines()[0].raw);
            EXPECT_EQ(ANDROID_LOG_DEBUG, capture.lines()[0].priority);
        }
    }
}

TEST(LogMacroTest, ConstructorGivesItsClassName) {
    // "1" is the lowest value that opens warn, the level the constructor logs at.
    setLevelProperty("1");
    LogCapture capture;
    Widget widget;
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("RemosaicBinder", capture.lines()[0].module);
    EXPECT_EQ("Widget", capture.lines()[0].function);
    EXPECT_EQ("built", capture.lines()[0].message);
    EXPECT_EQ(ANDROID_LOG_WARN, capture.lines()[0].priority);
}
