// The command table: its rows, its order and the abbreviation rule of the lookup.
#include "cli/cmdtable.h"
#include "cli/help.h"
#include "cli/helptexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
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

// The table is the one source of the help listings: every row is printed by a help
// group, named by a summary section, or marked hidden, and never both listed and hidden.
TEST_F(Rows, EachRowIsGroupedSummarisedOrHidden)
{
    std::map<HelpGroup, std::set<int>> groupPositions;
    std::map<SummarySection, std::set<int>> sectionPositions;
    size_t hidden = 0;
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& r = gKestroDispatchTable.rows[i];
        SCOPED_TRACE(r.name);
        bool grouped = r.inGroup.group != HelpGroup::None;
        bool summarised = r.inSummary.section != SummarySection::None;
        EXPECT_NE(isHiddenRow(r), grouped || summarised) << "listed and hidden, or neither";
        hidden += isHiddenRow(r);
        if (grouped) {
            EXPECT_TRUE(r.helpText && r.helpText[0]) << "a group prints the row's own usage text";
            EXPECT_GE(r.inGroup.position, 1);
            EXPECT_TRUE(groupPositions[r.inGroup.group].insert(r.inGroup.position).second) << "position taken";
        } else {
            EXPECT_EQ(r.inGroup.position, 0);
        }
        if (summarised) {
            ASSERT_NE(r.inSummary.label, nullptr);
            // The name shown is the command word in capitals (or its leading part), with
            // at most a note after a space ("Help <Group>").
            std::string label = r.inSummary.label;
            label = label.substr(0, label.find(' '));
            for (char& c : label)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_FALSE(label.empty());
            EXPECT_EQ(std::string(r.name).compare(0, label.size(), label), 0) << r.inSummary.label;
            EXPECT_GE(r.inSummary.position, 1);
            EXPECT_TRUE(sectionPositions[r.inSummary.section].insert(r.inSummary.position).second) << "position taken";
        } else {
            EXPECT_EQ(r.inSummary.label, nullptr);
            EXPECT_EQ(r.inSummary.separator, nullptr);
        }
    }
    // Groups and sections rows name exist, and each section names rows.
    std::set<HelpGroup> groups;
    for (const HelpGroupInfo& g : helpGroups())
        groups.insert(g.id);
    for (const auto& [group, positions] : groupPositions)
        EXPECT_TRUE(groups.count(group)) << "group " << static_cast<int>(group) << " has no word";
    std::set<SummarySection> sections;
    for (const SummarySectionInfo& s : summarySections()) {
        sections.insert(s.id);
        EXPECT_FALSE(summaryRows(s.id).empty()) << s.title;
    }
    for (const auto& [section, positions] : sectionPositions)
        EXPECT_TRUE(sections.count(section)) << "section " << static_cast<int>(section) << " has no title";
    EXPECT_EQ(visibleRows().size(), gKestroDispatchTable.count - hidden);
}

static std::string printed(const std::function<void()>& print)
{
    testing::internal::CaptureStdout();
    print();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A row's group and summary place are all it takes to show it in both listings.
TEST_F(Rows, GroupsAndSummaryFollowTheRows)
{
    CommandDescriptor* row = nullptr;
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i)
        if (std::strcmp(gKestroDispatchTable.rows[i].name, "resetportstatistics") == 0)
            row = &gKestroDispatchTable.rows[i];
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(isHiddenRow(*row));
    std::string groupBefore = printed([] { DoGroupHelpRequest(1, "attributes", nullptr); });
    std::string summaryBefore = printed(DisplayGeneralHelp);
    EXPECT_EQ(summaryBefore.find("ResetPortStatistics"), std::string::npos);

    const CommandDescriptor saved = *row;
    row->flags[3] = 0;
    row->inGroup = {HelpGroup::Attributes, 4};
    row->inSummary = {SummarySection::Attributes, 4, "ResetPortStatistics", nullptr};
    std::string groupAfter = printed([] { DoGroupHelpRequest(1, "attributes", nullptr); });
    std::string summaryAfter = printed(DisplayGeneralHelp);
    *row = saved;

    // Fourth in the group: after the third usage text, before the one that followed it.
    std::string third = HELP_PORT_STAT;
    size_t at = groupBefore.find(third);
    ASSERT_NE(at, std::string::npos);
    at += third.size();
    EXPECT_EQ(groupAfter, groupBefore.substr(0, at) + HELP_RESET_PORT_STAT + groupBefore.substr(at));
    // Fourth in the section, and the line that grew past the width wraps.
    EXPECT_NE(summaryAfter.find("  Attributes Commands\n"
                                "    HbaAttributes, PortAttributes, PortStatistics, ResetPortStatistics,\n"
                                "    ServerAttributes, SetPhyPortSpeed SetPortEnabled\n\n"),
              std::string::npos)
        << summaryAfter;
}

}  // namespace
