// Init when the algorithm library can't be opened or lacks an entry point, then when it can.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_fixture.h"

using namespace remosaic;
using namespace remosaic_test;

namespace {

// This binary does not link the fake, and the loader's search path does not hold it: the
// server's dlopen("libremosaiclib.so") finds a library only once a test has loaded one by path.
class NoLibraryTest : public ServerTest {
  protected:
    // The base teardown destroys the server first, so nothing in it can still use the library when
    // this reference is dropped.
    void TearDown() override {
        ServerTest::TearDown();
        if (mLoaded != nullptr) dlclose(mLoaded);
    }

    void load(const char* path) {
        // While the earlier library stayed loaded, the server's dlopen by name could match it
        // again instead of the new one.
        if (mLoaded != nullptr) dlclose(mLoaded);
        // RTLD_NOW resolves undefined functions at once, so an unusable library fails here and not
        // in the middle of a test.
        mLoaded = dlopen(path, RTLD_NOW);
        ASSERT_NE(nullptr, mLoaded) << dlerror();
    }

    std::vector<std::string> serverErrors() const {
        std::vector<std::string> errors;
        for (const LogLine& line : mLog.lines()) {
            if (line.module == kServer && line.priority == 6) errors.push_back(line.message);
        }
        return errors;
    }

    void expectRefusedInit(const std::string& loaderText) {
        mLog.clear();
        RequestInitParam init = initRequest(4000, 3000);
        EXPECT_EQ(-1, send(init));
        // Stops before the next line, which would otherwise compare a string with a null pointer.
        ASSERT_NE(nullptr, server().mLibCaller.error());
        EXPECT_EQ(loaderText, server().mLibCaller.error());
        std::vector<std::string> expected = {"init error : " + loaderText,
                                             "failed to open library!"};
        EXPECT_EQ(expected, serverErrors());
        EXPECT_TRUE(mLog.has(kServer, "setupLibrary", "init error : " + loaderText));
        EXPECT_TRUE(mLog.has(kServer, "doInit", "failed to open library!"));
        // The status report is printed although init failed; this needs the debug property that
        // both tests set beforehand.
        EXPECT_EQ(1, mLog.count("<caller : doInit>\n"));
        EXPECT_EQ("REQUEST num : 1 X, ret : RET_NG", mLog.messages(kServer).back());
        EXPECT_FALSE(store().status[INIT_DONE]);
        // Handle and entry points must be null even when the library did open and only one symbol
        // was missing, so the next init starts from nothing.
        EXPECT_EQ(nullptr, server().mLibCaller.mLibHandle);
        EXPECT_EQ(nullptr, server().mLibCaller.mInitialize_run4pixel);
        EXPECT_EQ(nullptr, server().mLibCaller.mRun_4pixelproc);
        EXPECT_EQ(nullptr, server().mGainmap.mPortParams);
        EXPECT_EQ(nullptr, store().port_params);
        // What the request carried is kept.
        EXPECT_EQ(4000u, store().image_width);
        // The request asked for a full width of 4000; init had already replaced it when it failed.
        EXPECT_EQ(8160u, store().full_width);
    }

    // The refusal left INIT_DONE unset, so the same server doesn't answer this init as a duplicate
    // but configures and opens the library.
    void expectInitRunsAgain() {
        mLog.clear();
        RequestInitParam init = initRequest(4000, 3000);
        EXPECT_EQ(1, send(init));
        EXPECT_EQ(1, mLog.count("quad50 cpu packed configure()"));
        EXPECT_EQ(1, mLog.count("libname : libremosaiclib.so"));
        EXPECT_TRUE(store().status[INIT_DONE]);
        EXPECT_NE(nullptr, server().mLibCaller.mLibHandle);
        EXPECT_NE(nullptr, store().port_params);
    }

    void* mLoaded = nullptr;
};

TEST_F(NoLibraryTest, LibraryThatCannotBeOpened) {
    setProperty("vendor.remosaic.debug.info", "1");
    expectRefusedInit(
        "libremosaiclib.so: cannot open shared object file: No such file or directory");
    load(FAKE_LIB_PATH);
    expectInitRunsAgain();
}

TEST_F(NoLibraryTest, LibraryWithoutAnEntryPoint) {
    setProperty("vendor.remosaic.debug.info", "1");
    load(NO_DEINIT_LIB_PATH);
    // The library opens and only the symbol lookup fails, so the expected text is the loader's for
    // that lookup and starts with the path given to load.
    expectRefusedInit(std::string(NO_DEINIT_LIB_PATH) +
                      ": undefined symbol: DeInitialize_run4pixel");
    load(FAKE_LIB_PATH);
    expectInitRunsAgain();
}

}  // namespace
