/*
 * Builds, reads and checks a driver-parameter file image. buildImage writes a 64-byte header into
 * a zeroed buffer: "DPV" with a zero byte, a 16-byte token field, a 36-byte version field and an
 * 8-byte field holding the item count as two decimal digits. The comma-separated name=value items
 * follow, ended by a newline. readToken and readCount parse that header, and splitItems then cuts
 * exactly the counted items out of the bytes after it. Further helpers derive the token a driver
 * type expects, check link-speed text against an adapter's speed mask, and write an image only to
 * a path that does not exist yet.
 */
#include "config/dpvfile.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace dpv = kestro::config::dpv;

namespace {

MX_DRIVER_PARAM param(const char* name, uint32_t current)
{
    // Zeroing first leaves the name terminated and every other field zero; snprintf cuts a longer
    // name to the field.
    MX_DRIVER_PARAM p;
    std::memset(&p, 0, sizeof p);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.currentValue = current;
    return p;
}

// The header holds zero bytes, so the length is passed explicitly to keep them in the string.
std::string imageText(const std::vector<char>& image, size_t length) { return std::string(image.data(), length); }

TEST(DpvImage, LayoutOfHeaderAndParameters)
{
    MX_DRIVER_PARAM params[] = {param("link-speed", 16), param("log-verbose", 0xFFFFFFFF)};
    // The buffer starts as 'x', so the trailing-zero check below proves buildImage clears all of
    // kImageSize, not just the bytes it writes.
    std::vector<char> image(dpv::kImageSize, 'x');
    size_t length = 0;
    ASSERT_TRUE(dpv::buildImage(image.data(), "vdnfc", "12.8.340.0", params, 2, length));
    std::string expected("DPV\0", 4);
    expected += std::string("vdnfc") + std::string(11, '\0');
    expected += std::string("12.8.340.0") + std::string(26, '\0');
    expected += std::string("02") + std::string(6, '\0');
    // 0xFFFFFFFF is written as the unsigned decimal 4294967295. Items are joined by commas and the
    // last one ends in a newline.
    expected += "link-speed=16,log-verbose=4294967295\n";
    EXPECT_EQ(imageText(image, length), expected);
    // Everything past the file's bytes stays zero.
    for (size_t i = length; i < dpv::kImageSize; ++i)
        ASSERT_EQ(image[i], '\0') << i;
}

TEST(DpvImage, LongVersionIsCutToItsField)
{
    MX_DRIVER_PARAM p = param("a", 1);
    std::vector<char> image(dpv::kImageSize);
    size_t length = 0;
    ASSERT_TRUE(dpv::buildImage(image.data(), "vdnfc", std::string(60, 'v'), &p, 1, length));
    // The 60-character version is cut to 35, so the 36-byte field keeps a terminating zero for the
    // string read here.
    EXPECT_EQ(std::string(image.data() + dpv::kVersionOffset), std::string(35, 'v'));
    // The count field holds two zero-padded digits, "01" for one item.
    EXPECT_EQ(std::string(image.data() + dpv::kCountOffset), "01");
}

TEST(DpvImage, SixtyFourLongestNamesAndValuesFit)
{
    std::vector<MX_DRIVER_PARAM> params;
    for (int i = 0; i < dpv::kMaxParams; ++i) {
        char name[32];
        // "%02d" plus 29 'n's makes 31-character names, the longest the test builds, and every one
        // distinct.
        std::snprintf(name, sizeof name, "%02d%s", i, std::string(29, 'n').c_str());
        params.push_back(param(name, 0xFFFFFFFF));
    }
    std::vector<char> image(dpv::kImageSize);
    size_t length = 0;
    ASSERT_TRUE(dpv::buildImage(image.data(), "vdnfc", "v", params.data(), 64, length));
    // Each item is 31 name bytes, '=', 10 value digits and one separator or the final newline,
    // which makes 43. So 64 * 43 = 2752, and with the 64-byte header that is 2816 bytes, which
    // must stay below kImageSize.
    EXPECT_EQ(length, 64u + 64u * (31 + 1 + 10 + 1));
    EXPECT_LT(length, dpv::kImageSize);
}

TEST(DpvImage, RefusesItemsItCannotPlace)
{
    std::vector<char> image(dpv::kImageSize);
    size_t length = 0;
    // An empty name cannot make an item, and names holding ',', '=', a space or a tab would change
    // how the item splits when read back, so each is refused.
    for (const char* bad : {"", "a,b", "a=b", "with space", "tab\there"}) {
        MX_DRIVER_PARAM p = param(bad, 1);
        EXPECT_FALSE(dpv::buildImage(image.data(), "vdnfc", "v", &p, 1, length)) << '"' << bad << '"';
    }
    MX_DRIVER_PARAM unterminated = param("x", 1);
    // The name is filled to its full size, so it has no terminating zero and must be refused.
    std::memset(unterminated.name, 'u', sizeof unterminated.name);
    EXPECT_FALSE(dpv::buildImage(image.data(), "vdnfc", "v", &unterminated, 1, length));
    // 65 items exceed kMaxParams (64 in the test above), so the build is refused.
    std::vector<MX_DRIVER_PARAM> tooMany(65, param("p", 1));
    EXPECT_FALSE(dpv::buildImage(image.data(), "vdnfc", "v", tooMany.data(), 65, length));
}

TEST(DpvImage, BuiltImageReadsBack)
{
    MX_DRIVER_PARAM params[] = {param("a", 1), param("bb", 22), param("ccc", 333)};
    std::vector<char> image(dpv::kImageSize);
    size_t length = 0;
    ASSERT_TRUE(dpv::buildImage(image.data(), "qdrv.vmware.10x", "8.2", params, 3, length));
    EXPECT_EQ(dpv::readToken(image.data()), "qdrv.vmware.10x");
    int count = 0;
    ASSERT_TRUE(dpv::readCount(image.data(), count));
    EXPECT_EQ(count, 3);
    std::vector<std::string> items;
    // splitItems returns -1 when every counted item is well formed, and fills items in file order.
    EXPECT_EQ(dpv::splitItems(image.data(), length, count, items), -1);
    EXPECT_EQ(items, (std::vector<std::string>{"a=1", "bb=22", "ccc=333"}));
}

TEST(DpvImage, EmptyListStillMakesAReadableFile)
{
    std::vector<char> image(dpv::kImageSize);
    size_t length = 0;
    // A null list with a count of 0 is accepted. The result is the minimum file size, with a count
    // the reader still accepts.
    ASSERT_TRUE(dpv::buildImage(image.data(), "vdnfc", "v", nullptr, 0, length));
    EXPECT_EQ(length, dpv::kMinFileSize);
    int count = -1;
    ASSERT_TRUE(dpv::readCount(image.data(), count));
    std::vector<std::string> items;
    EXPECT_EQ(dpv::splitItems(image.data(), length, count, items), -1);
    EXPECT_TRUE(items.empty());
}

// An image as a file would hold it: header, then `params` from offset 64.
std::vector<char> fileImage(const char* count, const std::string& params, size_t& length)
{
    // Zero-filling leaves the fourth magic byte and the ends of the token and count fields zero.
    // Only the bytes up to length are file data.
    std::vector<char> image(dpv::kImageSize, '\0');
    std::memcpy(image.data(), "DPV", 3);
    std::memcpy(image.data() + dpv::kTokenOffset, "vdnfc", 5);
    std::memcpy(image.data() + dpv::kCountOffset, count, std::strlen(count));
    std::memcpy(image.data() + dpv::kParamsOffset, params.data(), params.size());
    length = dpv::kParamsOffset + params.size();
    return image;
}

TEST(DpvItems, SplitTable)
{
    struct Row {
        const char* count;
        std::string params;
        int bad;
        std::vector<std::string> items;
    };
    // splitItems returns the index of the first bad item, or -1. An item ends at ',', a newline,
    // CR LF, a zero byte or the end of the data. Only count items are read, so extra text after
    // them is ignored, and an empty or missing item is reported by its index.
    const Row rows[] = {
        {"02", "a=1,b=2\n", -1, {"a=1", "b=2"}},
        {"02", "a=1,b=2", -1, {"a=1", "b=2"}},          // last item ends with the data
        {"02", "a=1,b=2\r\n", -1, {"a=1", "b=2"}},
        {"01", "a=1,b=2\n", -1, {"a=1"}},               // the count decides
        {"03", "a=1,b=2\n", 2, {}},                    // missing third item
        {"03", "a=1,,b=2\n", 1, {}},                   // empty item
        {"01", "\n", 0, {}},
        {"01", std::string("a=1\0b=2", 7), -1, {"a=1"}},
    };
    for (const Row& r : rows) {
        size_t length = 0;
        std::vector<char> image = fileImage(r.count, r.params, length);
        int count = 0;
        ASSERT_TRUE(dpv::readCount(image.data(), count));
        std::vector<std::string> items;
        EXPECT_EQ(dpv::splitItems(image.data(), length, count, items), r.bad) << r.params;
        // Items are compared only for rows that split cleanly.
        if (r.bad < 0) {
            EXPECT_EQ(items, r.items) << r.params;
        }
    }
}

TEST(DpvHeader, TokenAndCountReading)
{
    size_t length = 0;
    std::vector<char> image = fileImage("xx", "a=1\n", length);
    int count = 0;
    // "xx" is not a two-digit count, so readCount fails.
    EXPECT_FALSE(dpv::readCount(image.data(), count));
    // The 19 bytes run past the 16-byte token field. readToken stops at the space, so
    // "qdrv.linux.828" is returned.
    std::memcpy(image.data() + dpv::kTokenOffset, "qdrv.linux.828 tail", 19);
    EXPECT_EQ(dpv::readToken(image.data()), "qdrv.linux.828");
    std::memset(image.data() + dpv::kTokenOffset, 0, 16);
    // An all-zero token field reads as an empty token.
    EXPECT_EQ(dpv::readToken(image.data()), "");
}

TEST(DriverToken, ByTypeAndVersion)
{
    struct Row {
        uint32_t type;
        const char* version;
        const char* name;
        const char* token;
    };
    const Row rows[] = {
        {0, "", "", "vdnsli"},          {1, "", "", "qxnds"},
        {2, "", "", "vdnstor"},         {3, "", "", "qdrv.solaris"},
        {4, "", "", "qdrv.linux"},      {5, "8.0.12", "", "qdrv.linux.80"},
        {5, "8.2.0.5", "", "qdrv.linux.820"}, {5, "8.2.8.1", "", "qdrv.linux.828"},
        {5, "8.1", "", "qdrv.linux.820"}, {5, "", "", "qdrv.linux.820"},
        {6, "", "vdnfc", "vdnfc.solaris"}, {6, "", "vdnfcx", "vrdxs.solaris"},
        {9, "", "vdnfc", "vdnfc.solaris"}, {9, "", "", "vrdxs.solaris"},
        {7, "", "", "qdrv.vmware"},     {8, "", "", "qdrv.vmware.8x"},
        {10, "", "", "vdncna"},         {11, "", "", "vdnfcoe"},
        {12, "", "", "vdnfc"},          {13, "", "", "qdrv.vmware.10x"},
        {14, "", "", "unknown"},
    };
    for (const Row& r : rows)
        EXPECT_STREQ(dpv::driverToken(r.type, r.version, r.name), r.token) << r.type << " " << r.version;
}

TEST(DriverToken, VersionText)
{
    // Type 5 keeps the text before ';'. Type 4 keeps "8.2-x" whole. Types 12 and 10 return the
    // text after the first '-', or the whole text when there is none.
    EXPECT_EQ(dpv::driverVersionText(5, "8.2.8.1; kernel-5"), "8.2.8.1");
    EXPECT_EQ(dpv::driverVersionText(4, "8.2-x"), "8.2-x");
    EXPECT_EQ(dpv::driverVersionText(7, "no separator"), "no separator");
    EXPECT_EQ(dpv::driverVersionText(12, "12.8.340.0-vdnfc"), "vdnfc");
    EXPECT_EQ(dpv::driverVersionText(12, "12.8.340.0"), "12.8.340.0");
    EXPECT_EQ(dpv::driverVersionText(10, "a-b-c"), "b-c");
}

TEST(DriverToken, MatchTable)
{
    struct Row {
        uint32_t type;
        const char* token;
        bool match;
    };
    // Matching is case-sensitive ("VDNFC" fails for type 12). Some types accept several tokens:
    // type 11 takes vdnfcoe, vdnfc or qdrv.solaris. No token in these rows matches type 9, and
    // "unknown" matches type 14 neither.
    const Row rows[] = {
        {0, "vdnsli", true},           {0, "vdnfc", false},          {1, "qxnds", true},
        {2, "vdnstor", true},          {3, "qdrv.solaris", true},    {3, "qdrv.linux", false},
        {4, "qdrv.linux", true},       {4, "qdrv.linux.820", false}, {5, "qdrv.linux.80", true},
        {5, "qdrv.linux.820", true},   {5, "qdrv.linux.828", true},  {5, "qdrv.linux", false},
        {7, "qdrv.vmware", true},      {8, "qdrv.vmware.8x", true},  {8, "qdrv.vmware", false},
        {9, "vdnfc.solaris", false},   {9, "", false},               {10, "vdncna", true},
        {11, "vdnfcoe", true},         {11, "vdnfc", true},          {11, "qdrv.solaris", true},
        {11, "vdncna", false},         {12, "vdnfc", true},          {12, "qdrv.solaris", true},
        {12, "vdnfcoe", false},        {12, "VDNFC", false},         {13, "qdrv.vmware.10x", true},
        {14, "unknown", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(dpv::driverTokenMatches(r.type, r.token, ""), r.match) << r.type << " " << r.token;
    // Driver type 6: the token's part before its first dot begins the adapter's driver name.
    EXPECT_TRUE(dpv::driverTokenMatches(6, "vdnfc.solaris", "vdnfc"));
    // "vdn" matches because "vdnfc" begins with it, and "vdnfcx" fails because "vdnfc" does not.
    // An empty part before the dot, or an empty token, never matches.
    EXPECT_TRUE(dpv::driverTokenMatches(6, "vdn", "vdnfc"));
    EXPECT_FALSE(dpv::driverTokenMatches(6, "vrdxs.solaris", "vdnfc"));
    EXPECT_FALSE(dpv::driverTokenMatches(6, "vdnfcx.solaris", "vdnfc"));
    EXPECT_FALSE(dpv::driverTokenMatches(6, ".solaris", "vdnfc"));
    EXPECT_FALSE(dpv::driverTokenMatches(6, "", "vdnfc"));
}

TEST(LinkSpeed, TextRules)
{
    // Accepted: decimal text of up to four digits with no leading zero except "0", and hex of one
    // or two digits after 0x or 0X. Text with a sign, a space, a third hex digit or an extra
    // leading zero is refused.
    for (const char* ok : {"0", "0x0", "1", "16", "32", "9999", "0x10", "0X20", "0x1", "0xff"})
        EXPECT_TRUE(dpv::linkSpeedTextValid(ok)) << ok;
    for (const char* bad : {"", "00", "01", "0x", "0X", "0x00", "0X0", "12345", "0x100", "-1", "+1", "1a", "0xg", " 8"})
        EXPECT_FALSE(dpv::linkSpeedTextValid(bad)) << bad;
    EXPECT_EQ(dpv::linkSpeedValue("0x10"), 16u);
    EXPECT_EQ(dpv::linkSpeedValue("0X20"), 32u);
    EXPECT_EQ(dpv::linkSpeedValue("16"), 16u);
    EXPECT_EQ(dpv::linkSpeedValue("0x0"), 0u);
}

TEST(LinkSpeed, AgainstTheSpeedMask)
{
    // Six mask bits that together allow speeds 1 through 32.
    const uint32_t all = 0x01 | 0x02 | 0x08 | 0x10 | 0x20 | 0x40;
    for (uint32_t speed : {0u, 1u, 2u, 4u, 8u, 16u, 32u})
        EXPECT_TRUE(dpv::linkSpeedSupported(speed, all)) << speed;
    // Speeds outside 0, 1, 2, 4, 8, 16 and 32 are refused even with every mask bit set.
    for (uint32_t speed : {3u, 10u, 20u, 25u, 64u})
        EXPECT_FALSE(dpv::linkSpeedSupported(speed, 0xFFFFFFFF)) << speed;
    // Speed 0 passes with any mask, an empty one included.
    EXPECT_TRUE(dpv::linkSpeedSupported(0, 0));
    EXPECT_FALSE(dpv::linkSpeedSupported(4, 0x70));  // 0x04 is not the 4 Gb bit
    EXPECT_TRUE(dpv::linkSpeedSupported(4, 0x08));
    // 0x70 holds bit 0x10, so 16 passes. 0x01 alone does not allow 2.
    EXPECT_TRUE(dpv::linkSpeedSupported(16, 0x70));
    EXPECT_FALSE(dpv::linkSpeedSupported(2, 0x01));
}

class NewFile : public ::testing::Test {
protected:
    // Fails early if the temporary directory could not be made, before any file is written under
    // it.
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    static std::string read(const fs::path& p) { return testutil::readFile(p); }
    testutil::TempDir tmp;
    // Members are set up in declaration order, so tmp is built before dir binds to its path;
    // swapping the two would bind dir to a path not yet constructed.
    const fs::path& dir = tmp.path;
};

TEST_F(NewFile, WritesAWholeNewFile)
{
    std::string data("DPV\0rest\n", 9);
    size_t written = 0;
    fs::path p = dir / "a.dpv";
    // Every byte is written, the zero byte included, and written reports the full count.
    EXPECT_EQ(dpv::writeNewFile(p.c_str(), data.data(), data.size(), written), dpv::WriteResult::Written);
    EXPECT_EQ(written, data.size());
    EXPECT_EQ(read(p), data);
}

TEST_F(NewFile, NeverReplacesAFileNorFollowsALink)
{
    fs::path existing = dir / "old.dpv";
    std::ofstream(existing) << "old";
    fs::path target = dir / "target";
    fs::path link = dir / "link.dpv";
    fs::create_symlink(target, link);  // dangling: creating through it would make `target`
    size_t written = 0;
    // An existing file gives NotCreated and keeps its old content.
    EXPECT_EQ(dpv::writeNewFile(existing.c_str(), "new", 3, written), dpv::WriteResult::NotCreated);
    EXPECT_EQ(read(existing), "old");
    EXPECT_EQ(dpv::writeNewFile(link.c_str(), "new", 3, written), dpv::WriteResult::NotCreated);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(NewFile, ShortWriteRemovesThePartialFile)
{
    // A file size limit makes the kernel write only part of the image.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The signal is ignored so that going past the limit makes write return short instead of
    // ending the test process.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A 100-byte limit lets only the first 100 of the 300 bytes reach the file.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string data(300, 'd');
    size_t written = 0;
    fs::path p = dir / "short.dpv";
    dpv::WriteResult result = dpv::writeNewFile(p.c_str(), data.data(), data.size(), written);
    // The limit and the handler are restored before any assertion, so a failed check does not
    // leave them in place for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, dpv::WriteResult::Short);
    // written reports the 100 bytes that got through, although the partial file is then removed.
    EXPECT_EQ(written, 100u);
    EXPECT_FALSE(fs::exists(p));
}

}  // namespace
