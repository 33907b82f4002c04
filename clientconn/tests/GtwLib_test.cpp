// Binding the client library: the real libnolixc.so beside the program, a stand-in with some exports
// only, a missing library, and freeing it exactly once.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "clientconn/GtwConn.h"
#include "tests/support/TestProcess.h"

namespace {

std::vector<const void*> SlotAddresses() {
    const GtwLibSlots& s = GtwLib::Slots();
    // Listed in the same order as GtwLibSlots and the Bind calls, so index i of BoundSlots is the
    // i-th export.
    return {reinterpret_cast<const void*>(s.getObject),  reinterpret_cast<const void*>(s.releaseObject),
            reinterpret_cast<const void*>(s.connect),    reinterpret_cast<const void*>(s.close),
            reinterpret_cast<const void*>(s.sms),        reinterpret_cast<const void*>(s.smsX),
            reinterpret_cast<const void*>(s.mail),       reinterpret_cast<const void*>(s.mailX),
            reinterpret_cast<const void*>(s.getParam),   reinterpret_cast<const void*>(s.setParam),
            reinterpret_cast<const void*>(s.ctrlGateway)};
}

// Which slots hold an address, in table order.
std::vector<bool> BoundSlots() {
    std::vector<bool> bound;
    for (const void* address : SlotAddresses())
        bound.push_back(address != nullptr);
    return bound;
}

// The code, argument list and line of what `operation` throws.
std::string Failure(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const NolixExcept& e) {
        // The code, then each argument after a space, then the line. An exception with no
        // arguments gives, for example, "11008 @84".
        std::string text = std::to_string(e.GetCode());
        for (const std::string& arg : e.GetArgs())
            text += " " + arg;
        return text + " @" + std::to_string(e.GetLocation().line);
    }
    return "nothing thrown";
}

class GtwLibTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Clears the mark path and reloads the real library, so the next test sees the table bound
        // as at start-up.
        unsetenv("FAKE_NOLIXC_MARK");
        GtwLib::Load();
    }
};

TEST_F(GtwLibTest, TheRealLibraryBesideTheProgramIsBoundBeforeMain) {
    // Nothing in this test loads it: the binding ran during static initialisation.
    EXPECT_TRUE(GtwLib::IsLoaded());
    // All eleven exports are bound.
    EXPECT_EQ(std::vector<bool>(11, true), BoundSlots());
    Dl_info info{};
    ASSERT_NE(0, dladdr(reinterpret_cast<const void*>(GtwLib::Slots().getObject), &info));
    // dladdr reports the file the address came from, which proves the copy in NOLIX_BIN_DIR was
    // the one loaded.
    EXPECT_EQ(std::string(NOLIX_BIN_DIR) + "/libnolixc.so", info.dli_fname);
}

TEST_F(GtwLibTest, AMissingExportLeavesOnlyItsSlotEmpty) {
    GtwLib::LoadFile(FAKE_NOLIXC_PATH);
    ASSERT_TRUE(GtwLib::IsLoaded());
    EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false, false, false, true, false, false}),
              BoundSlots());
    GtwConn connection;
    EXPECT_TRUE(connection.Connect("127.0.0.1"));
    EXPECT_EQ("from the stand-in", connection.GetParam("gtw_port"));
    // The handle check passes, so the failure comes from the export check and carries that export
    // as its argument.
    EXPECT_EQ("11010 NolixCtrlGateway @124", Failure([&] { connection.CtrlGateway("connect-gsm"); }));
}

TEST_F(GtwLibTest, WithoutTheLibraryConnectAndCloseNameTheFirstMissingExport) {
    GtwLib::LoadFile("/nonexistent/libnolixc.so");
    EXPECT_FALSE(GtwLib::IsLoaded());
    EXPECT_EQ(std::vector<bool>(11, false), BoundSlots());
    GtwConn connection;
    // The getObject check comes before any use of the host, so even an empty host gives the same
    // failure.
    for (const char* host : {"127.0.0.1", "127.0.0.1:39422", ""}) {
        EXPECT_EQ("11010 NolixGetObject @36", Failure([&] { connection.Connect(host); })) << host;
    }
    // Close checks its exports before looking at the object's state, so it throws even on a fresh
    // object.
    EXPECT_EQ("11010 NolixClose @57", Failure([&] { connection.Close(); }));
    EXPECT_EQ("11008 @84", Failure([&] { connection.GetParam("sms_support"); }));
    EXPECT_EQ("11008 @121", Failure([&] { connection.CtrlGateway("connect-gsm"); }));
    // Nothing was ever made, so the handle is still 0.
    EXPECT_EQ(0, connection.Handle());
}

TEST_F(GtwLibTest, UnloadFreesTheLibraryOnceHoweverOftenItRuns) {
    test_support::TempDir dir;
    const std::string mark = dir.File("mark");
    setenv("FAKE_NOLIXC_MARK", mark.c_str(), 1);
    // The test's own reference keeps the library in memory unless the table frees it twice.
    void* own = dlopen(FAKE_NOLIXC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, own);
    GtwLib::LoadFile(FAKE_NOLIXC_PATH);
    GtwLib::Unload();
    GtwLib::Unload();
    GtwLib::Load();  // loading again unloads what is held first: nothing is held now
    // Still empty, so the library remained mapped after two Unloads and a Load: the table dropped
    // its reference only once.
    EXPECT_EQ("", test_support::ReadWholeFile(mark));
    dlclose(own);
    EXPECT_EQ("unloaded\n", test_support::ReadWholeFile(mark));
}

TEST_F(GtwLibTest, TheLibraryIsFreedOnceAtExit) {
    test_support::TempDir dir;
    const std::string mark = dir.File("mark");
    setenv("FAKE_NOLIXC_MARK", mark.c_str(), 1);
    // The exit-time unload happens in a child, so the test process keeps its own library loaded.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        GtwLib::LoadFile(FAKE_NOLIXC_PATH);
        GtwConn connection;
        connection.Connect("127.0.0.1");
        std::exit(GtwLib::IsLoaded() ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // A single "unloaded" line shows the library was freed exactly once at exit.
    EXPECT_EQ("unloaded\n", test_support::ReadWholeFile(mark));
}

}  // namespace
