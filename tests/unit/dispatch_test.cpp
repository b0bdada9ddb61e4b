// The dispatcher up to the handler: what a row's handler receives, for rows whose
// commands are not built yet. A recording handler stands in for the row's own.
#include "cli/cmdtable.h"
#include "cli/dispatch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Received {
    bool called = false;
    const CommandDescriptor* row = nullptr;
    std::vector<std::string> args;
    MX_WWN address{};
};
Received gReceived;

int32_t recordingHandler(InvocationRecord* record)
{
    gReceived.called = true;
    gReceived.row = record->row;
    for (int i = 0; i < record->argc; ++i)
        gReceived.args.push_back(record->argv[i]);
    gReceived.address = record->address;
    return 77;
}

class Dispatch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Address validation asks the library whether a port is on this host.
        setenv("MX_HOST_DIR", testutil::demoHostDir().c_str(), 1);
        InitCmdDistpatchTable();
    }
    void SetUp() override { gReceived = Received(); }
    void TearDown() override
    {
        if (routed_)
            routed_->handler = saved_;
    }

    // Routes a row to the recording handler for the test.
    void route(const char* name)
    {
        for (size_t i = 0; i < gKestroDispatchTable.count; ++i)
            if (std::strcmp(gKestroDispatchTable.rows[i].name, name) == 0)
                routed_ = &gKestroDispatchTable.rows[i];
        ASSERT_NE(routed_, nullptr) << name;
        saved_ = routed_->handler;
        routed_->handler = recordingHandler;
    }

    // Dispatches a command line (without the program name); returns the status and
    // leaves what was printed in `out`.
    int dispatch(std::vector<std::string> words)
    {
        words.insert(words.begin(), "kestro");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int status = ProcessCmd(static_cast<int>(words.size()), argv.data());
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
        return status;
    }

    std::string out;

private:
    CommandDescriptor* routed_ = nullptr;
    CommandHandler saved_ = nullptr;
};

std::vector<uint8_t> bytes(const MX_WWN& a) { return std::vector<uint8_t>(a.wwn, a.wwn + 8); }

// "dump <address> core...": the second word is cut to "core" in place and the address
// is only parsed, so a port this host does not have still reaches the handler.
TEST_F(Dispatch, DumpCoreOnlyParsesTheAddress)
{
    route("dump");
    for (const char* word : {"CORE", "CoreDump"}) {
        SCOPED_TRACE(word);
        gReceived = Received();
        EXPECT_EQ(dispatch({"dump", "10:00:00:90:fa:c7:11:99", word}), 77);
        EXPECT_EQ(out, "");
        ASSERT_TRUE(gReceived.called);
        EXPECT_STREQ(gReceived.row->name, "dump");
        EXPECT_EQ(gReceived.args, (std::vector<std::string>{"10:00:00:90:fa:c7:11:99", "core"}));
        EXPECT_EQ(bytes(gReceived.address), (std::vector<uint8_t>{0x10, 0, 0, 0x90, 0xfa, 0xc7, 0x11, 0x99}));
    }
    // Another second word: the address is checked against this host first.
    gReceived = Received();
    EXPECT_EQ(dispatch({"dump", "10:00:00:90:fa:c7:11:99", "flash"}), 2);
    EXPECT_FALSE(gReceived.called);
}

// A minimum abbreviation in capitals selects its row, which gets every argument after
// the command word and the parsed address.
TEST_F(Dispatch, AbbreviationReachesItsRowWithTheArguments)
{
    route("setpriolanelunstate");
    EXPECT_EQ(dispatch({"SETP", "10:00:00:90:fa:c7:11:20", "a", "b", "c", "d"}), 77);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(gReceived.called);
    EXPECT_STREQ(gReceived.row->name, "setpriolanelunstate");
    EXPECT_EQ(gReceived.args, (std::vector<std::string>{"10:00:00:90:fa:c7:11:20", "a", "b", "c", "d"}));
    EXPECT_EQ(bytes(gReceived.address), (std::vector<uint8_t>{0x10, 0, 0, 0x90, 0xfa, 0xc7, 0x11, 0x20}));
    // One argument short: the dispatcher refuses before the handler.
    gReceived = Received();
    EXPECT_EQ(dispatch({"setp", "10:00:00:90:fa:c7:11:20", "a", "b", "c"}), -1);
    EXPECT_FALSE(gReceived.called);
    EXPECT_EQ(out.rfind("\nERROR: Insufficient number of parameters\n", 0), 0u) << out;
}

}  // namespace
