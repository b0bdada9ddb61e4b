// The command table: its rows, its order and the abbreviation rule of the lookup.
#include "cli/cmdtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Rows : ::testing::Test {
    static void SetUpTestSuite() { InitCmdDistpatchTable(); }
};

TEST_F(Rows, MatchTheListOfCommands)
{
    std::ifstream in(std::string(SOURCE_DIR) + "/tests/unit/command_rows.txt");
    ASSERT_TRUE(in) << "command_rows.txt missing";
    std::map<std::string, const CommandDescriptor*> byName;
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i)
        byName[gKestroDispatchTable.rows[i].name] = &gKestroDispatchTable.rows[i];
    std::string line;
    size_t seen = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, max, flags;
        uint32_t abbrev, min;
        fields >> name >> abbrev >> min >> max >> flags;
        ++seen;
        auto it = byName.find(name);
        ASSERT_NE(it, byName.end()) << name;
        const CommandDescriptor& r = *it->second;
        EXPECT_EQ(r.minAbbrev, abbrev) << name;
        EXPECT_EQ(r.minArgs, min) << name;
        EXPECT_EQ(r.maxArgs, max == "any" ? kAnyArgs : static_cast<uint32_t>(std::stoul(max))) << name;
        EXPECT_EQ(hasAddressFlag(r), flags.find('A') != std::string::npos) << name;
        EXPECT_EQ(hasActiveFlag(r), flags.find('W') != std::string::npos) << name;
        EXPECT_EQ(hasNoRemoteFlag(r), flags.find('L') != std::string::npos) << name;
        EXPECT_NE(r.handler, nullptr) << name;
    }
    EXPECT_EQ(seen, 215u);
    EXPECT_EQ(gKestroDispatchTable.count, seen);
}

TEST_F(Rows, AreSortedInByteOrder)
{
    // The start-up sort puts rows in order whatever order they are in.
    std::reverse(gKestroDispatchTable.rows, gKestroDispatchTable.rows + gKestroDispatchTable.count);
    std::swap(gKestroDispatchTable.rows[3], gKestroDispatchTable.rows[100]);
    InitCmdDistpatchTable();
    for (size_t i = 1; i < gKestroDispatchTable.count; ++i)
        EXPECT_LT(std::strcmp(gKestroDispatchTable.rows[i - 1].name, gKestroDispatchTable.rows[i].name), 0)
            << gKestroDispatchTable.rows[i - 1].name << " before " << gKestroDispatchTable.rows[i].name;
}

// Every row is selected by its full name and by each leading part at least as long as its
// minimum abbreviation, and by nothing shorter.
TEST_F(Rows, EachRowIsSelectedExactlyByItsAbbreviations)
{
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& r = gKestroDispatchTable.rows[i];
        std::string name = r.name;
        EXPECT_EQ(FindCmdTableEntry(name.c_str()), &r) << name;
        for (size_t n = 1; n < name.size(); ++n) {
            std::string word = name.substr(0, n);
            const CommandDescriptor* found = FindCmdTableEntry(word.c_str());
            if (n >= r.minAbbrev)
                EXPECT_EQ(found, &r) << word << " should select " << name;
            else
                EXPECT_NE(found, &r) << word << " should not select " << name;
        }
    }
}

TEST_F(Rows, LookupExamples)
{
    struct Case {
        const char* word;
        const char* selects;  // nullptr: no row
    } cases[] = {
        {"listh", "listhbas"},
        {"list", nullptr},
        {"listhbasx", nullptr},
        {"hbaatt", "hbaattributes"},
        {"hbaat", nullptr},
        {"help", "help"},
        {"?", "?"},
        {"setp", "setpriolanelunstate"},
        {"setpa", nullptr},
        {"setpassword", "setpassword"},
        {"addtarget", "addtarget"},
        {"addtargetp", "addtargetportal"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const CommandDescriptor* row = FindCmdTableEntry(c.word);
        if (!c.selects)
            EXPECT_EQ(row, nullptr) << c.word << " selected " << (row ? row->name : "");
        else {
            ASSERT_NE(row, nullptr) << c.word;
            EXPECT_STREQ(row->name, c.selects) << c.word;
        }
    }
}

}  // namespace
