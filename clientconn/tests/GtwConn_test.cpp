// GtwConn against a recording stand-in for the client library, installed into the slots.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clientconn/GtwConn.h"

namespace {

// What the stand-in answers, and every call it saw ("getObject", "connect 7 host", ...).
struct FakeLibrary {
    // Each result field is what the matching fake export returns, and 0 means success.
    int32_t getObjectResult = 0;
    int32_t connectResult = 0;
    int32_t getParamResult = 0;
    int32_t ctrlResult = 0;
    const char* paramText = nullptr;
    // Incremented on each successful getObject, so after a reset the first client object is 7 and
    // the second is 8.
    int32_t nextHandle = 7;
    std::vector<std::string> calls;
};
// Global because the slots are plain function pointers that cannot capture state. SetUp and each
// failure case reset it.
FakeLibrary gFake;

// Writes a handle only when it succeeds, so on failure the caller's handle stays as it was.
int32_t FakeGetObject(int32_t* handle) {
    gFake.calls.push_back("getObject");
    if (gFake.getObjectResult == 0)
        *handle = gFake.nextHandle++;
    return gFake.getObjectResult;
}
int32_t FakeRelease(int32_t handle) {
    gFake.calls.push_back("release " + std::to_string(handle));
    return 0;
}
int32_t FakeConnect(int32_t handle, const char* host) {
    gFake.calls.push_back("connect " + std::to_string(handle) + " " + host);
    return gFake.connectResult;
}
int32_t FakeClose(int32_t handle) {
    gFake.calls.push_back("close " + std::to_string(handle));
    return 0;
}
int32_t FakeGetParam(int32_t handle, const char* key, const char** value) {
    // The text is handed back even when the call is refused, null included.
    gFake.calls.push_back("getParam " + std::to_string(handle) + " " + key);
    *value = gFake.paramText;
    return gFake.getParamResult;
}
int32_t FakeCtrl(int32_t handle, const char* command) {
    gFake.calls.push_back("ctrl " + std::to_string(handle) + " " + command);
    return gFake.ctrlResult;
}

// The sms, mail and setParam slots stay null, since GtwConn calls none of them.
GtwLibSlots FakeSlots() {
    GtwLibSlots slots;
    slots.getObject = FakeGetObject;
    slots.releaseObject = FakeRelease;
    slots.connect = FakeConnect;
    slots.close = FakeClose;
    slots.getParam = FakeGetParam;
    slots.ctrlGateway = FakeCtrl;
    return slots;
}

class GtwConnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Reset before installing, so every test starts with handle 7 and an empty call log.
        gFake = FakeLibrary();
        GtwLib::Install(FakeSlots());
    }
    // Reloads the real library, so later tests in the same process find the bound table again.
    void TearDown() override { GtwLib::Load(); }

    // Installs the stand-in with one slot emptied.
    static void InstallWithout(void (*clear)(GtwLibSlots&)) {
        GtwLibSlots slots = FakeSlots();
        clear(slots);
        GtwLib::Install(slots);
    }
};

struct FailureCase {
    const char* name;
    bool connectFirst;
    void (*clear)(GtwLibSlots&);  // the slot to empty, or null
    int32_t libraryResult;        // what NolixGetParam / NolixCtrlGateway answer
    std::function<void(GtwConn&)> operation;
    int code;
    std::vector<std::string> args;
    int32_t line;
};

TEST_F(GtwConnTest, EveryFailureCarriesItsCodeArgumentAndFixedLine) {
    // Leaves the table whole, for the cases that fail without a client object or inside the
    // library.
    auto keep = [](GtwLibSlots&) {};
    const FailureCase cases[] = {
        {"Connect without NolixGetObject",
         false,
         [](GtwLibSlots& s) { s.getObject = nullptr; },
         0,
         [](GtwConn& c) { c.Connect("127.0.0.1"); },
         11010,
         {"NolixGetObject"},
         36},
        {"Connect without NolixConnect",
         false,
         [](GtwLibSlots& s) { s.connect = nullptr; },
         0,
         [](GtwConn& c) { c.Connect("127.0.0.1"); },
         11010,
         {"NolixConnect"},
         39},
        {"Close without NolixClose",
         true,
         [](GtwLibSlots& s) { s.close = nullptr; },
         0,
         [](GtwConn& c) { c.Close(); },
         11010,
         {"NolixClose"},
         57},
        {"Close without NolixReleaseObject",
         true,
         [](GtwLibSlots& s) { s.releaseObject = nullptr; },
         0,
         [](GtwConn& c) { c.Close(); },
         11010,
         {"NolixReleaseObject"},
         60},
        {"GetParam without a client object",
         false,
         keep,
         0,
         [](GtwConn& c) { c.GetParam("gtw_port"); },
         11008,
         {},
         84},
        {"GetParam without NolixGetParam",
         true,
         [](GtwLibSlots& s) { s.getParam = nullptr; },
         0,
         [](GtwConn& c) { c.GetParam("gtw_port"); },
         11010,
         {"NolixGetParam"},
         87},
        {"GetParam refused",
         true,
         keep,
         11010,
         [](GtwConn& c) { c.GetParam("no_such_key"); },
         11010,
         {"no_such_key"},
         92},
        {"GetParam refused with a code outside the table",
         true,
         keep,
         4711,
         [](GtwConn& c) { c.GetParam("gtw_port"); },
         4711,
         {"gtw_port"},
         92},
        {"CtrlGateway without a client object",
         false,
         keep,
         0,
         [](GtwConn& c) { c.CtrlGateway("connect-gsm"); },
         11008,
         {},
         121},
        {"CtrlGateway without NolixCtrlGateway",
         true,
         [](GtwLibSlots& s) { s.ctrlGateway = nullptr; },
         0,
         [](GtwConn& c) { c.CtrlGateway("connect-gsm"); },
         11010,
         {"NolixCtrlGateway"},
         124},
        {"CtrlGateway refused",
         true,
         keep,
         11016,
         [](GtwConn& c) { c.CtrlGateway("connect-gsm"); },
         11016,
         {"connect-gsm"},
         128},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        gFake = FakeLibrary();
        // Both exports get the same answer. Each case calls only one of them, so the other answer
        // is never seen.
        gFake.getParamResult = gFake.ctrlResult = c.libraryResult;
        GtwLib::Install(FakeSlots());
        GtwConn connection;
        // Connecting first gives handle 7, so the operation gets past the no-object check and
        // reaches the check under test.
        if (c.connectFirst) {
            ASSERT_TRUE(connection.Connect("127.0.0.1"));
        }
        // The slot is emptied only after connecting, so Connect itself runs with the full table.
        InstallWithout(c.clear);
        try {
            c.operation(connection);
            // Reached only when the operation returned without throwing.
            ADD_FAILURE() << "nothing thrown";
        } catch (const NolixExcept& e) {
            EXPECT_EQ(c.code, e.GetCode());
            EXPECT_EQ(c.args, std::vector<std::string>(e.GetArgs().begin(), e.GetArgs().end()));
            EXPECT_EQ("gtw_conn", e.GetLocation().file);
            EXPECT_EQ("NULL", e.GetLocation().function);
            EXPECT_EQ(c.line, e.GetLocation().line);
        }
        GtwLib::Install(FakeSlots());  // so that the destructor can close
    }
}

TEST_F(GtwConnTest, AMissingConnectExportLeavesTheObjectAsItWas) {
    GtwConn connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1:4000"));
    gFake.calls.clear();
    InstallWithout([](GtwLibSlots& s) { s.getObject = nullptr; });
    // getObject is the first slot Connect checks, so it throws before Close runs.
    EXPECT_THROW(connection.Connect("127.0.0.1:5000"), NolixExcept);
    // No call recorded shows that neither the close nor the release of object 7 happened.
    EXPECT_TRUE(gFake.calls.empty());
    EXPECT_EQ(7, connection.Handle());
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ("127.0.0.1:4000", connection.Host());
    GtwLib::Install(FakeSlots());
}

TEST_F(GtwConnTest, ConnectEndsTheEarlierConnectionThenMakesANewClientObject) {
    GtwConn connection;
    EXPECT_TRUE(connection.Connect("127.0.0.1:4000"));
    EXPECT_EQ("127.0.0.1:4000", connection.Host());
    EXPECT_TRUE(connection.Connect("127.0.0.1:5000"));
    // The earlier object 7 is closed and released before the new getObject, which then yields 8.
    EXPECT_EQ((std::vector<std::string>{"getObject", "connect 7 127.0.0.1:4000", "close 7", "release 7",
                                        "getObject", "connect 8 127.0.0.1:5000"}),
              gFake.calls);
    EXPECT_EQ(8, connection.Handle());
    EXPECT_EQ("127.0.0.1:5000", connection.Host());
}

TEST_F(GtwConnTest, NoClientObjectMeansFalseAndAnEmptyHost) {
    // A nonzero result means no handle is written, so Connect returns false before the connect
    // export is called.
    gFake.getObjectResult = 11005;
    GtwConn connection;
    EXPECT_FALSE(connection.Connect("127.0.0.1"));
    EXPECT_EQ((std::vector<std::string>{"getObject"}), gFake.calls);
    EXPECT_EQ(0, connection.Handle());
    EXPECT_EQ("", connection.Host());
    // The handle is still 0, so GetParam throws ErrNotConnected.
    EXPECT_THROW(connection.GetParam("gtw_port"), NolixExcept);
}

TEST_F(GtwConnTest, AFailedConnectKeepsTheClientObjectAndTheHostUntilClose) {
    // The connect fails after getObject succeeded, so object 7 exists but no session does.
    gFake.connectResult = 11008;
    GtwConn connection;
    EXPECT_FALSE(connection.Connect("127.0.0.1:1"));
    EXPECT_EQ(7, connection.Handle());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ("127.0.0.1:1", connection.Host());
    gFake.calls.clear();
    connection.Close();
    // Not connected: only the client object is released.
    EXPECT_EQ((std::vector<std::string>{"release 7"}), gFake.calls);
    EXPECT_EQ(0, connection.Handle());
    EXPECT_EQ("", connection.Host());
}

TEST_F(GtwConnTest, CloseOnAFreshObjectCallsNothing) {
    GtwConn connection;
    // No session and handle 0, so neither close nor release runs, and the second call finds the
    // same state.
    connection.Close();
    connection.Close();
    EXPECT_TRUE(gFake.calls.empty());
}

TEST_F(GtwConnTest, CloseAndTheDestructorEndTheSessionAndReleaseTheObjectOnce) {
    {
        GtwConn connection;
        ASSERT_TRUE(connection.Connect("127.0.0.1"));
        connection.Close();
        EXPECT_FALSE(connection.IsConnected());
        EXPECT_EQ("", connection.Host());
    }
    // The destructor added nothing after Close, because the handle was already 0.
    EXPECT_EQ((std::vector<std::string>{"getObject", "connect 7 127.0.0.1", "close 7", "release 7"}),
              gFake.calls);
    gFake.calls.clear();
    {
        GtwConn connection;
        ASSERT_TRUE(connection.Connect("127.0.0.1"));
    }
    // Without an explicit Close, the destructor itself closes and releases object 8.
    EXPECT_EQ((std::vector<std::string>{"getObject", "connect 8 127.0.0.1", "close 8", "release 8"}),
              gFake.calls);
}

TEST_F(GtwConnTest, TheDestructorSwallowsWhatCloseThrows) {
    auto connection = std::make_unique<GtwConn>();
    ASSERT_TRUE(connection->Connect("127.0.0.1"));
    // An empty table makes the destructor's Close throw for NolixClose, and reset must not let
    // that escape.
    GtwLib::Install(GtwLibSlots());
    EXPECT_NO_THROW(connection.reset());
}

TEST_F(GtwConnTest, EachGetParamOverwritesTheTextOfTheLastOne) {
    GtwConn connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1"));
    gFake.paramText = "39422";
    // This is a reference to the connection's stored text, so it follows every later successful
    // GetParam.
    const std::string& first = connection.GetParam("gtw_port");
    EXPECT_EQ("39422", first);
    gFake.paramText = "1.0.0.0";
    EXPECT_EQ("1.0.0.0", connection.GetParam("gtw_version"));
    EXPECT_EQ("1.0.0.0", first);
    gFake.paramText = nullptr;
    // A null text from the library becomes an empty string.
    EXPECT_EQ("", connection.GetParam("gtw_location"));
    // A refused query keeps the last text.
    gFake.getParamResult = 11011;
    EXPECT_THROW(connection.GetParam("sms_support"), NolixExcept);
    // The refusal left the stored text as the empty string from the previous call.
    EXPECT_EQ("", first);
}

TEST_F(GtwConnTest, CtrlGatewaySendsTheCommandAndReturnsZero) {
    GtwConn connection;
    ASSERT_TRUE(connection.Connect("127.0.0.1"));
    EXPECT_EQ(0, connection.CtrlGateway("connect-gsm"));
    EXPECT_EQ("ctrl 7 connect-gsm", gFake.calls.back());
}

TEST_F(GtwConnTest, TheExceptionTextNamesTheMissingExport) {
    // With every slot empty, Connect fails on its first check, the one for NolixGetObject.
    GtwLib::Install(GtwLibSlots());
    GtwConn connection;
    try {
        connection.Connect("127.0.0.1");
        FAIL() << "nothing thrown";
    } catch (const NolixExcept& e) {
        const std::string text = e.what();
        // The message must begin with this Hungarian text and must also contain the export name
        // passed as the argument.
        EXPECT_EQ(0u, text.find("Nem támogatott eljárás!")) << text;
        EXPECT_NE(std::string::npos, text.find("NolixGetObject")) << text;
    }
}

}  // namespace
