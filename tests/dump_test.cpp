// File helpers: text and binary dumps, existence test, directory creation, and their log lines.
#include "utils/dump.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/system_properties.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/test_env.h"

using namespace remosaic;
using remosaic_test::LogCapture;
using remosaic_test::LogLine;

namespace {

// One log line a test expects. Tag and module have no field here because expectLines compares them
// with the same fixed names for each line.
struct Expected {
    int priority;
    const char* function;
    std::string message;
};

// Every captured line, compared whole: module, function, priority and message.
void expectLines(const LogCapture& capture, const std::vector<Expected>& expected) {
    // Guards the indexing below: a fatal failure leaves this helper at once, though the calling
    // test goes on after it.
    ASSERT_EQ(expected.size(), capture.lines().size());
    for (size_t i = 0; i < expected.size(); i++) {
        const LogLine& line = capture.lines()[i];
        SCOPED_TRACE("line " + std::to_string(i) + ": " + line.raw);
        EXPECT_EQ("Remosaic", line.tag);
        EXPECT_EQ("RemosaicUtils", line.module);
        EXPECT_EQ(expected[i].function, line.function);
        EXPECT_EQ(expected[i].priority, line.priority);
        EXPECT_EQ(expected[i].message, line.message);
    }
}

// A file that can't be opened reads as an empty string. The tests here compare with non-empty
// contents, so a missing file still fails them.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces earlier contents. The stream closes on return, so the bytes are in the file before the
// helper under test runs.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// Uses lstat, which doesn't follow links, so even a dangling link or an empty file counts as
// present. This keeps the check independent of exist(), which follows them.
bool pathExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

class DumpTest : public testing::Test {
  protected:
    // Runs before each test, so the level 1 set by LinesFollowTheLevelProperty doesn't carry over
    // to the next test of this fixture.
    void SetUp() override {
        // Debug on, so every line of the helpers is seen.
        ASSERT_EQ(0, __system_property_set("vendor.remosaic.debug.loglevel", "3"));
        mDir = remosaic_test::makeTempDir("dump_test");
    }

    void TearDown() override {
        // Taking the error code keeps remove_all from throwing when the clean-up fails.
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }

    std::string path(const std::string& name) const { return mDir + "/" + name; }

    std::string mDir;
};

struct TextCase {
    const char* text;
    const char* contents;
};

}  // namespace

// The break is added even when the text already ends in one: "two\nlines\n" gives two at the end.
// The percent signs must come out as they went in, which fails if the text is ever used as a
// printf format.
TEST_F(DumpTest, TextIsWrittenUnchangedWithOneLineBreak) {
    const TextCase cases[] = {
        {"", "\n"},
        {"hello", "hello\n"},
        {"100% done %s %d %n %%", "100% done %s %d %n %%\n"},
        {"two\nlines\n", "two\nlines\n\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        std::string file = path("text.txt");
        // A new capture for each case, so expectLines counts the lines of one dumpText call only.
        LogCapture capture;
        EXPECT_TRUE(dumpText(file.c_str(), c.text));
        EXPECT_EQ(c.contents, readFile(file));
        expectLines(capture, {{ANDROID_LOG_DEBUG, "dumpText", "dump file : " + file}});
    }
}

// The old content is 45 bytes and the new one 4, so a file opened without truncation would show
// the old tail after "new\n".
TEST_F(DumpTest, TextReplacesAnExistingFile) {
    std::string file = path("old.txt");
    writeFile(file, "a much longer earlier content\nwith two lines\n");
    EXPECT_TRUE(dumpText(file.c_str(), "new"));
    EXPECT_EQ("new\n", readFile(file));
}

// Null is refused before the file is opened. Empty text is different: it is valid and writes a
// lone line break.
TEST_F(DumpTest, NullTextAnswersFalseWithoutFileOrLine) {
    std::string file = path("null.txt");
    LogCapture capture;
    EXPECT_FALSE(dumpText(file.c_str(), nullptr));
    EXPECT_FALSE(pathExists(file));
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(DumpTest, BinaryIsWrittenByteForByte) {
    std::vector<unsigned char> all(256);
    for (size_t i = 0; i < all.size(); i++) all[i] = static_cast<unsigned char>(i);
    const size_t sizes[] = {1, 256, 70000};
    std::vector<unsigned char> data(70000);
    // 7 and 256 share no factor, so any 256 bytes in a row hold each value once: index 1 gives 7,
    // index 37 gives 259 % 256 = 3. The 256-byte case therefore includes zero and line-break
    // bytes.
    for (size_t i = 0; i < data.size(); i++) data[i] = all[(i * 7) % 256];
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        std::string file = path("data.bin");
        LogCapture capture;
        EXPECT_TRUE(dumpBinary(file.c_str(), data.data(), size));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), size), readFile(file));
        std::string count = std::to_string(size);
        // Order matters: the written/requested count comes before the path. For size 256 the first
        // line reads "wrote 256/256 bytes".
        expectLines(capture,
                    {{ANDROID_LOG_DEBUG, "dumpBinary", "wrote " + count + "/" + count + " bytes"},
                     {ANDROID_LOG_DEBUG, "dumpBinary", "dump file : " + file}});
    }
}

TEST_F(DumpTest, BinaryReplacesAnExistingFile) {
    std::string file = path("old.bin");
    writeFile(file, std::string(100, 'z'));
    const unsigned char bytes[] = {0, 1, 2};
    EXPECT_TRUE(dumpBinary(file.c_str(), bytes, sizeof(bytes)));
    // The explicit length is needed because the first byte is zero; without it the string would
    // end there and be empty.
    EXPECT_EQ(std::string("\0\1\2", 3), readFile(file));
}

TEST_F(DumpTest, NullDataOrZeroSizeAnswersFalseWithoutFileOrLine) {
    const unsigned char bytes[] = {1, 2, 3};
    // Null data and zero size are tried separately and then together, so each condition must be
    // enough to refuse the call.
    const struct {
        const void* data;
        uint64_t size;
    } cases[] = {{nullptr, 3}, {bytes, 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        std::string file = path("refused.bin");
        LogCapture capture;
        EXPECT_FALSE(dumpBinary(file.c_str(), c.data, c.size));
        EXPECT_FALSE(pathExists(file));
        EXPECT_TRUE(capture.lines().empty());
    }
}

// A file in a missing directory can't be opened: an error line, and false.
TEST_F(DumpTest, MissingDirectoryLogsTheFailedOpen) {
    std::string file = path("missing/out.dat");
    const unsigned char bytes[] = {9};
    {
        // Each call has its own scope, so the first capture has ended before the second begins.
        LogCapture capture;
        EXPECT_FALSE(dumpText(file.c_str(), "text"));
        expectLines(capture, {{ANDROID_LOG_ERROR, "dumpText", "failed to open() : " + file}});
    }
    {
        LogCapture capture;
        EXPECT_FALSE(dumpBinary(file.c_str(), bytes, sizeof(bytes)));
        expectLines(capture, {{ANDROID_LOG_ERROR, "dumpBinary", "failed to open() : " + file}});
    }
    // Neither helper may create the missing parent directory on its way to failing.
    EXPECT_FALSE(pathExists(path("missing")));
}

// The lines go through the level test: at level 1 only the error line is written.
TEST_F(DumpTest, LinesFollowTheLevelProperty) {
    ASSERT_EQ(0, __system_property_set("vendor.remosaic.debug.loglevel", "1"));
    const unsigned char bytes[] = {1};
    std::string missing = path("missing/out.bin");
    LogCapture capture;
    EXPECT_TRUE(dumpBinary(path("ok.bin").c_str(), bytes, sizeof(bytes)));
    EXPECT_TRUE(dumpText(path("ok.txt").c_str(), "x"));
    EXPECT_FALSE(exist(missing.c_str()));
    EXPECT_FALSE(dumpBinary(missing.c_str(), bytes, sizeof(bytes)));
    // At level 3 these four calls would give five lines: two for the good dumpBinary and one for
    // each other call. Only the failed open is an error, so one remains.
    expectLines(capture, {{ANDROID_LOG_ERROR, "dumpBinary", "failed to open() : " + missing}});
}

TEST_F(DumpTest, ExistFollowsStat) {
    writeFile(path("file"), "x");
    ASSERT_EQ(0, mkdir(path("dir").c_str(), 0700));
    ASSERT_EQ(0, symlink(path("dir").c_str(), path("link").c_str()));
    ASSERT_EQ(0, symlink(path("nowhere").c_str(), path("dangling").c_str()));
    // "link" and "dangling" show that links are followed: the answer is that of the target.
    // "file/child" fails differently from "missing" because a regular file stands where a
    // directory is needed.
    const struct {
        const char* name;
        bool exists;
        const char* error;  // debug line when false
    } cases[] = {
        {"file", true, nullptr},
        {"dir", true, nullptr},
        {"link", true, nullptr},
        {"missing", false, "error : No such file or directory"},
        {"dangling", false, "error : No such file or directory"},
        {"file/child", false, "error : Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_EQ(c.exists, exist(path(c.name).c_str()));
        if (c.exists) {
            EXPECT_TRUE(capture.lines().empty());
        } else {
            expectLines(capture, {{ANDROID_LOG_DEBUG, "exist", c.error}});
        }
    }
}

TEST_F(DumpTest, MakeDirectoryCreatesOneLevelWithOwnerOnlyMode) {
    // A mask could hide a wrong mode: under 077, a request for 0777 would also end up as 0700.
    mode_t saved = umask(0);  // see the mode as asked for, before the mask
    std::string dir = path("made");
    LogCapture capture;
    bool made = makeDirectory(dir.c_str());
    // The mask belongs to the whole process, so it is restored before any check can leave the test
    // early.
    umask(saved);

    EXPECT_TRUE(made);
    EXPECT_TRUE(capture.lines().empty());
    struct stat info;
    ASSERT_EQ(0, stat(dir.c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // 07777 drops the file type bits and keeps the permission, set-id and sticky bits, so an extra
    // special bit fails too.
    EXPECT_EQ(0700u, info.st_mode & 07777u);
}

TEST_F(DumpTest, MakeDirectoryRefusesMissingParentAndExistingPath) {
    writeFile(path("file"), "x");
    ASSERT_EQ(0, mkdir(path("dir").c_str(), 0700));
    // Only the last path component may be created, and a directory that already exists is a
    // failure, not a success.
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"missing/child", "error : No such file or directory"},
        {"dir", "error : File exists"},
        {"file", "error : File exists"},
        {"file/child", "error : Not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        EXPECT_FALSE(makeDirectory(path(c.name).c_str()));
        expectLines(capture, {{ANDROID_LOG_DEBUG, "makeDirectory", c.error}});
    }
    EXPECT_FALSE(pathExists(path("missing")));
    EXPECT_EQ("x", readFile(path("file")));
}
