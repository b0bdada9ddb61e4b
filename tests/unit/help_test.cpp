#include "cli/cmdtable.h"
#include "cli/help.h"
#include "cli/helptexts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using testutil::demoHostDir;

// Every row that has a usage text of its own has a non-empty one, and "help <row>"
// run through the real program prints a newline and exactly that text.
TEST(HelpTexts, EveryRowPrintsItsUsageText)
{
    ASSERT_FALSE(demoHostDir().empty());
    int rowsWithText = 0;
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& row = gKestroDispatchTable.rows[i];
        if (!row.helpText)
            continue;
        ++rowsWithText;
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.helpText[0], '\0');
        auto r = testutil::runKestro({"help", row.name}, demoHostDir());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string("\n") + row.helpText);
    }
    EXPECT_GT(rowsWithText, 150);
}

// Usage texts end the way the program prints them: a blank line after the last line,
// except the few whose quoted forms end with a single newline.
TEST(HelpTexts, EveryTextEndsWithNewline)
{
    for (size_t i = 0; i < gKestroDispatchTable.count; ++i) {
        const CommandDescriptor& row = gKestroDispatchTable.rows[i];
        if (!row.helpText)
            continue;
        size_t n = std::strlen(row.helpText);
        ASSERT_GT(n, 0u) << row.name;
        EXPECT_EQ(row.helpText[n - 1], '\n') << row.name;
    }
}

static std::string captured(int (*fn)(const char*), const char* arg, int* result)
{
    testing::internal::CaptureStdout();
    *result = fn(arg);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Each single boot-parameter text is also an entry of the boot-parameter table that
// "help bootparams" prints (the end of the setbootparams usage text).
TEST(HelpTexts, BootParameterTextsAreEntriesOfTheTable)
{
    const char* table = std::strstr(HELP_BOOT_SETBOOTPARAM, "    Adapter Parameters");
    ASSERT_NE(table, nullptr);
    for (const char* word : {"autoscan", "boottargetscan", "devicepathselection", "linkspeed", "plogiretrytimer",
                             "topology"}) {
        SCOPED_TRACE(word);
        int result = -2;
        std::string out = captured(DoHelpBootParamsRequest, word, &result);
        EXPECT_EQ(result, 0);
        ASSERT_GT(out.size(), 1u);
        EXPECT_EQ(out[0], '\n');
        EXPECT_NE(std::strstr(table, out.c_str() + 1), nullptr) << out;
    }
    int result = 0;
    EXPECT_EQ(captured(DoHelpBootParamsRequest, "LinkSpeed", &result), "");
    EXPECT_EQ(result, -1);
}
