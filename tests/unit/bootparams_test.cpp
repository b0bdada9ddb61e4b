// Boot-parameter sets as setbootparams and the help see them: one list of parameters
// behind the parameter tables and the help texts, and the type prefixes.
#include "boot/bootparams.h"
#include "cli/help.h"
#include "cli/helptexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kestro::boot;

std::vector<std::string> lowerNames(BootSetType set)
{
    std::vector<std::string> names;
    for (const SbpParam& p : sbpParamTable(set)) {
        std::string n(p.name);
        for (char& c : n)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(n + (p.adapter ? "" : "*"));
    }
    return names;
}

// The three tables hold the rows of the documented order, names in lower case, device
// parameters marked with *.
TEST(BootParamTables, RowsInTheSetsOrder)
{
    EXPECT_EQ(lowerNames(kSetX86),
              (std::vector<std::string>{"enableadapterboot", "enablebootfromsan", "linkspeed", "topology",
                                        "autobootsectorenable", "autoscan", "defaultalpa", "edd30enable", "envvarenable",
                                        "plogiretrytimer", "spinupdelayenable", "startunitcommandenable", "d_id*",
                                        "lun*", "targetwwpn*", "targetid*"}));
    EXPECT_EQ(lowerNames(kSetEFI),
              (std::vector<std::string>{"enableadapterboot", "enablebootfromsan", "linkspeed", "topology",
                                        "boottargetscan", "defaultalpa", "devicepathselection", "maxlunspertarget",
                                        "plogiretrytimer", "resetdelaytimer", "d_id*", "lun*", "targetwwpn*",
                                        "targetid*"}));
    EXPECT_EQ(lowerNames(kSetOB),
              (std::vector<std::string>{"enableadapterboot", "enablebootfromsan", "linkspeed", "topology",
                                        "defaultalpa", "plogiretrytimer", "sfsflag", "d_id*", "lun*", "targetwwpn*",
                                        "targetid*"}));
    std::vector<uint32_t> ids;
    for (const SbpParam& p : sbpParamTable(kSetX86))
        ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{7, 8, 10, 17, 2, 1, 4, 6, 9, 12, 15, 16, 18, 19, 20, 21}));
}

// Every parameter a set knows has its entry in the help's parameter table, under the same
// name, in the section of its kind, and the entry's type column names the sets that hold
// the parameter (a device parameter is listed in every set's table but not held by all).
TEST(BootParamTables, TheHelpTableNamesTheSameParameters)
{
    std::string help = HELP_BOOT_SETBOOTPARAM;
    size_t adapterSection = help.find("    Adapter Parameters");
    size_t deviceSection = help.find("    Boot Device Parameters");
    ASSERT_NE(adapterSection, std::string::npos);
    ASSERT_NE(deviceSection, std::string::npos);
    for (BootSetType set : {kSetX86, kSetEFI, kSetOB}) {
        for (const SbpParam& p : sbpParamTable(set)) {
            SCOPED_TRACE(std::string(p.name));
            std::string entry = "\n" + std::string(p.name) + std::string(24 - p.name.size(), ' ');
            size_t at = help.find(entry);
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(at > deviceSection, !p.adapter);
            EXPECT_GT(at, adapterSection);
            std::string type = help.substr(at + entry.size(), 3);
            if (p.adapter) {
                EXPECT_TRUE(type == "All" || type == (set == kSetX86 ? "X86" : set == kSetEFI ? "EFI" : "OB "))
                    << type;
            }
        }
    }
    // The help lists no parameter that no set knows.
    size_t rows = 0;
    for (size_t at = help.find("-----                   ----    ------\n", adapterSection); at != std::string::npos;
         at = help.find("\n", at + 1)) {
        size_t next = at + 1;
        if (next < help.size() && help[next] >= 'A' && help[next] <= 'Z') {
            std::string name = help.substr(next, help.find(' ', next) - next);
            if (name == "Param")
                continue;  // the heading of the boot device section
            bool known = false;
            for (BootSetType set : {kSetX86, kSetEFI, kSetOB})
                for (const SbpParam& p : sbpParamTable(set))
                    known = known || p.name == name;
            EXPECT_TRUE(known) << name;
            ++rows;
        }
    }
    EXPECT_EQ(rows, 21u);
}

TEST(BootParamTables, ParametersAreFoundByTheirBeginning)
{
    struct Probe {
        BootSetType set;
        const char* text;
        uint32_t id;  // 0: not found
    } probes[] = {
        {kSetX86, "linkspeed", kBfsLinkSpeed},
        {kSetX86, "linkspeedmax", kBfsLinkSpeed},  // the text may go on after the name
        {kSetX86, "link", 0},                       // but not stop short of it
        {kSetX86, "sfsflag", 0},                    // a parameter of another set
        {kSetOB, "sfsflag", kBfsSfsFlag},
        {kSetEFI, "d_id", kBfsDId},
        {kSetEFI, "targetid", kBfsTargetId},  // listed, though the EFI record has no field for it
        {kSetOB, "lun", kBfsLun},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.text);
        const SbpParam* found = findSbpParam(p.set, p.text);
        EXPECT_EQ(found ? found->id : 0u, p.id);
    }
}

TEST(BootParamTables, TypesAreMatchedByPrefixInOrder)
{
    EXPECT_EQ(getTypeOf("x86"), kSetX86);
    EXPECT_EQ(getTypeOf("x86raw"), kSetX86Raw);
    EXPECT_EQ(getTypeOf("x86init"), kSetX86);  // getbootparams knows no init types
    EXPECT_EQ(getTypeOf("obraw2"), kSetOBRaw);
    EXPECT_EQ(getTypeOf("efi"), kSetEFI);
    EXPECT_EQ(getTypeOf("x8"), kSetNone);
    EXPECT_EQ(getTypeOf(""), kSetNone);
    EXPECT_EQ(setTypeOf("x86raw"), kSetX86);  // nor setbootparams raw types
    EXPECT_EQ(setTypeOf("efiinit"), kSetEFIInit);
    EXPECT_EQ(setTypeOf("obinit"), kSetOBInit);
    EXPECT_EQ(setTypeOf("ob"), kSetOB);
    EXPECT_EQ(setTypeOf("o"), kSetNone);
}

std::string decoded(void (*print)(uint32_t), uint32_t value)
{
    testing::internal::CaptureStdout();
    print(value);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(BootParamDecoders, WordsAfterThreeSpaces)
{
    EXPECT_EQ(decoded(KESTRO_PrintDecodedEnableParam, 1), "   Enabled");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedEnableParam, 2), "   ");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedLinkSpeed, 32), "   32 Gbps");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedLinkSpeed, 3), "   ");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedTopology, 3), "   PTP");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedTopology, 4), "   ");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedAutoScan, 2), "   First Lun 0 Device");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedBootTargetScan, 2), "   None");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedBootTargetScan, 3), "   ");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedDevicePathSel, 1), "   SCSI");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedPlogiRetryTimer, 3), "   200 ms");
    EXPECT_EQ(decoded(KESTRO_PrintDecodedPlogiRetryTimer, 0xFFFFFFFF), "   ");
}

}  // namespace
