// Storage encryption in the library: server keys stay in the secret store (only their
// identifiers are seen), and migrations progress with the host's clock.
#include "lib/core/host.h"
#include "lib/core/secrets.h"
#include "lib/crypto/crypto_ops.h"
#include "mgmt/mx_crypto.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using mx::json;

// Each test runs on a copy of the "demo" host model in a temp dir, so the keys and files the
// library writes land in the copy. TearDown restores the previous host dir for the tests that
// follow.
class ServerKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = mx::hostDir();
        dir_ = tmp_.path / "host";
        testutil::copyHost(fs::path(HOSTMODELS_DIR) / "demo", dir_);
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { mx::setHostDir(saved_); }

    testutil::TempDir tmp_;
    fs::path dir_;
    std::string saved_;
};

TEST_F(ServerKeys, ACreatedKeyIsListedByItsIdentifierAndItsMaterialStaysInTheStore)
{
    MX_WWN proxy{};
    uint64_t slot = 0;
    char id[MX_SERVER_KEY_TEXT_SIZE] = {};
    // proxy and slot are zero-filled. A 256-bit key is requested, and its identifier is written
    // into id, which must start with "SK-".
    ASSERT_EQ(MX_CreateServerKey(&proxy, &slot, 256, id), MX_OK);
    ASSERT_EQ(std::string(id).rfind("SK-", 0), 0u);

    MX_SERVER_KEY_ENTRY entries[4];
    // count goes in as the capacity of entries and comes back as the number of entries written.
    uint32_t count = 4;
    ASSERT_EQ(MX_ListServerKeys(&proxy, &slot, &count, entries), MX_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(entries[0].keyId, id);
    EXPECT_EQ(entries[0].strength, 256u);

    // The material: 32 random bytes in the store, private, named by the identifier.
    struct stat st;
    // The store file must be readable and writable by its owner only.
    ASSERT_EQ(::stat(mx::secrets::storeFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    json store = json::parse(testutil::readFile(mx::secrets::storeFile()));
    std::string material = store["secrets"]["serverkey"][id]["value"].get<std::string>();
    // The stored value has twice as many characters as the key has bytes: 256 bits give 64 here,
    // and 128 bits give 32 below.
    ASSERT_EQ(material.size(), 64u);
    // The first 16 characters of the material serve as a probe, and the identifier must not
    // contain them.
    EXPECT_EQ(std::string(id).find(material.substr(0, 16)), std::string::npos);
    // Every other file of the host (the model's files among them) is free of it.
    int searched = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
        if (!entry.is_regular_file() || fs::equivalent(entry.path(), mx::secrets::storeFile()))
            continue;
        ++searched;
        EXPECT_EQ(testutil::readFile(entry.path()).find(material.substr(0, 16)), std::string::npos)
            << entry.path();
    }
    // More than three files searched shows the walk really covered the host model, so a clean
    // result does not come from an empty search.
    EXPECT_GT(searched, 3);

    // A second key is another key.
    char other[MX_SERVER_KEY_TEXT_SIZE] = {};
    ASSERT_EQ(MX_CreateServerKey(&proxy, &slot, 128, other), MX_OK);
    EXPECT_STRNE(other, id);
    json again = json::parse(testutil::readFile(mx::secrets::storeFile()));
    EXPECT_EQ(again["secrets"]["serverkey"][other]["value"].get<std::string>().size(), 32u);
}

TEST_F(ServerKeys, AListTooSmallAsksForTheRoomItNeeds)
{
    MX_WWN proxy{};
    uint64_t slot = 0;
    char id[MX_SERVER_KEY_TEXT_SIZE];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(MX_CreateServerKey(&proxy, &slot, 128, id), MX_OK);
    MX_SERVER_KEY_ENTRY one[1];
    uint32_t count = 1;
    // With room for one entry and three keys stored, the call fails with MX_ERR_BUFFER_TOO_SMALL
    // and sets count to the three it needs.
    EXPECT_EQ(MX_ListServerKeys(&proxy, &slot, &count, one), MX_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    // The failure leaves its message for MX_GetVdnSecErrorString, and the later successful call
    // clears it to nullptr.
    EXPECT_STREQ(MX_GetVdnSecErrorString(&proxy, &slot), "Buffer too small\n");
    MX_SERVER_KEY_ENTRY three[3];
    EXPECT_EQ(MX_ListServerKeys(&proxy, &slot, &count, three), MX_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(MX_GetVdnSecErrorString(&proxy, &slot), nullptr);
}

// A port with one target and a LUN of 1000 blocks of 512 bytes; an eLUN with one range
// over all of it, migrating at 100 blocks a second from t = 10000 ms.
json adapters(uint64_t failAfter)
{
    // lastLba 999 makes 1000 blocks, which is 512000 bytes at 512 each: the size of the eLUN's one
    // range. A failAfter of 0 means no failure in the rows below.
    return json{{"adapters",
                 {{{"name", "a"},
                   {"ports",
                    {{{"wwpn", "10:00:00:00:00:00:00:01"},
                      {"targets",
                       {{{"wwpn", "50:00:00:00:00:00:00:01"},
                         {"luns", {{{"lun", 0}, {"lastLba", 999}, {"blockSize", 512}}}}}}}}}}}}},
                {"encryption", {{"migration", {{"blocksPerSecond", 100}, {"failAfterBlocks", failAfter}}}}}};
}

json elun(uint32_t state)
{
    // The range's "lun" names the port, target and LUN 0 built by adapters(). Every timestamp
    // starts at 10000 ms, with no blocks done.
    return json{{"id", "E1"},
                {"ranges", {{{"lun", "10:00:00:00:00:00:00:01/50:00:00:00:00:00:00:01/0000000000000000"}, {"offset", 0}, {"size", 512000}}}},
                {"migration", {{"state", state}, {"startMs", 10000}, {"initUntilMs", 10000}, {"sinceMs", 10000}, {"done", {0}}}}};
}

TEST(Migration, ProgressesWithTheClock)
{
    // At 100 blocks/s from 10000 ms: at 12500, 2.5 s give 250 blocks; at 19999, 999 blocks,
    // rounded down; at 20000, all 1000 are done. At 99000 the end time is still 20000, the moment
    // of completion rather than now. With failAfter 300 the failure lands at 10000 + 3000 = 13000
    // ms, though now is 15000. A paused migration makes no progress.
    struct Row {
        uint32_t stored;
        uint64_t failAfter;
        int64_t now;
        uint32_t state;
        uint64_t completed;
        int64_t endMs;
    } rows[] = {
        {MX_MIGRATION_ACTIVE, 0, 10000, MX_MIGRATION_ACTIVE, 0, 0},
        {MX_MIGRATION_ACTIVE, 0, 12500, MX_MIGRATION_ACTIVE, 250, 0},
        {MX_MIGRATION_ACTIVE, 0, 19999, MX_MIGRATION_ACTIVE, 999, 0},
        {MX_MIGRATION_ACTIVE, 0, 20000, MX_MIGRATION_COMPLETE, 1000, 20000},
        {MX_MIGRATION_ACTIVE, 0, 99000, MX_MIGRATION_COMPLETE, 1000, 20000},
        {MX_MIGRATION_ACTIVE, 300, 15000, MX_MIGRATION_FAILED, 300, 13000},
        {MX_MIGRATION_PAUSED, 0, 99000, MX_MIGRATION_PAUSED, 0, 0},
    };
    for (const Row& r : rows) {
        json doc = adapters(r.failAfter);
        mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
        json e = elun(r.stored);
        // migrationEntries takes the model, the eLUN, the migration settings and the clock in ms,
        // and returns one entry per range.
        json entries = mx::crypto::migrationEntries(model, e, doc["encryption"]["migration"], r.now);
        ASSERT_EQ(entries.size(), 1u);
        SCOPED_TRACE("at " + std::to_string(r.now));
        EXPECT_EQ(entries[0]["state"], r.state);
        EXPECT_EQ(entries[0]["totalBlocks"], 1000u);
        EXPECT_EQ(entries[0]["blocksCompleted"], r.completed);
        // Only completed or failed entries carry an end time to compare.
        if (r.state != MX_MIGRATION_ACTIVE && r.state != MX_MIGRATION_PAUSED) {
            EXPECT_EQ(entries[0]["endMs"], r.endMs);
        }
    }
}

TEST(Migration, PausesWhenItsPhysicalLunHasGone)
{
    json doc = adapters(0);
    // With the target's LUNs removed, the range points at nothing. Even with empty settings, one
    // entry still comes back, paused for the missing LUN.
    doc["adapters"][0]["ports"][0]["targets"][0]["luns"] = json::array();
    mx::ModelEdit model = mx::ModelEdit::inMemory(doc);
    json entries = mx::crypto::migrationEntries(model, elun(MX_MIGRATION_ACTIVE), json::object(), 50000);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["state"], MX_MIGRATION_PAUSED_NO_LUN);
}

}  // namespace

// Files the library writes for the caller (here a policy file) are private and never
// written through a link or into something other than a regular file.
TEST_F(ServerKeys, OutputFilesArePrivateAndNeverFollowALink)
{
    MX_WWN proxy{};
    uint64_t slot = 0;
    const fs::path fresh = tmp_.path / "policy.xml";
    // A new file is created with owner-only permissions and holds an encryptionPolicy element.
    ASSERT_EQ(MX_GetPolicyFile(&proxy, &slot, fresh.c_str()), MX_OK);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(testutil::readFile(fresh).find("<encryptionPolicy"), std::string::npos);

    const fs::path target = tmp_.path / "someone-elses";
    testutil::writeFile(target, "keep me");
    const fs::path link = tmp_.path / "link.xml";
    fs::create_symlink(target, link);
    // A symlink at the path is refused, and the file it points to keeps its content.
    EXPECT_NE(MX_GetPolicyFile(&proxy, &slot, link.c_str()), MX_OK);
    EXPECT_EQ(testutil::readFile(target), "keep me");

    const fs::path folder = tmp_.path / "folder.xml";
    fs::create_directory(folder);
    // A directory at the path is refused, and nothing is written inside it.
    EXPECT_NE(MX_GetPolicyFile(&proxy, &slot, folder.c_str()), MX_OK);
    EXPECT_TRUE(fs::is_empty(folder));
}
