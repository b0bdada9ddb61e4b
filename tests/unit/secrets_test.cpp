// The secret store: a private file of its own, safe against links and loose modes,
// constant-time comparisons, and changes made under its lock.
#include "lib/core/host.h"
#include "lib/core/secrets.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mx::secrets;
namespace fs = std::filesystem;

// Each test gets its own host directory inside a fresh TempDir, with the mxmgr directory the store
// is written into, and TearDown restores the previous host directory so later tests see it
// unchanged.
class SecretStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = mx::hostDir();
        dir_ = tmp_.path / "host";
        fs::create_directories(dir_ / "opt/VEZuri/mxmgr");
        mx::setHostDir(dir_.string());
    }
    void TearDown() override { mx::setHostDir(saved_); }

    // Stores one secret through update; the lambda returns 0 so the change is saved, and update's
    // result comes back, 0 on success.
    int put(const std::string& ns, const std::string& name, const std::string& value, uint32_t kind = 1)
    {
        return update([&](Store& s) {
            s.set(ns, name, kind, reinterpret_cast<const uint8_t*>(value.data()), value.size());
            return 0;
        });
    }
    // Passes the value's bytes with their length, so no terminating NUL takes part.
    static bool matches(const Store& s, const std::string& ns, const std::string& name, const std::string& value)
    {
        return s.matches(ns, name, reinterpret_cast<const uint8_t*>(value.data()), value.size());
    }

    testutil::TempDir tmp_;
    fs::path dir_;
    std::string saved_;
};

TEST_F(SecretStore, KeepsSecretsByNamespaceAndNameInAPrivateFile)
{
    mode_t saved = ::umask(0);  // even a permissive umask leaves the file private
    int first = put("dhchap", "a/b/local", "portsecret123", 2);
    int second = put("iscsi", "a/b/local", "chapsecret4567");
    ::umask(saved);
    // Results are checked only after the umask is restored, so a failed assertion cannot leave
    // umask 0 behind for later tests.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(second, 0);
    struct stat st;
    // lstat does not follow links, so it is the file itself that must be regular with mode 0600.
    ASSERT_EQ(::lstat(storeFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    Store s;
    ASSERT_EQ(s.load(), 0);
    EXPECT_TRUE(matches(s, "dhchap", "a/b/local", "portsecret123"));
    // Both a prefix and an extension of the stored value fail, so length is part of the
    // comparison.
    EXPECT_FALSE(matches(s, "dhchap", "a/b/local", "portsecret12"));
    EXPECT_FALSE(matches(s, "dhchap", "a/b/local", "portsecret1234"));
    EXPECT_FALSE(matches(s, "iscsi", "a/b/local", "portsecret123"));  // namespaces are apart
    // kind returns the number the secret was stored with, 2 here, and no value for an absent name.
    EXPECT_EQ(s.kind("dhchap", "a/b/local"), 2u);
    EXPECT_FALSE(s.kind("dhchap", "a/b/remote").has_value());
    EXPECT_FALSE(matches(s, "dhchap", "a/b/remote", ""));  // nothing stored matches nothing

    // No leftovers of the write beside the store.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "opt/VEZuri/mxmgr"))
        names.push_back(e.path().filename().string());
    // Exactly one entry: any temporary or lock file left by update would show up here.
    EXPECT_EQ(names, std::vector<std::string>{"secrets.json"});
}

TEST_F(SecretStore, ComparesSecretsWithoutGivingThemBack)
{
    ASSERT_EQ(put("dhchap", "local", "samesecret123"), 0);
    ASSERT_EQ(put("fabric", "port", "samesecret123"), 0);
    ASSERT_EQ(put("fabric", "switch", "othersecret12"), 0);
    Store s;
    ASSERT_EQ(s.load(), 0);
    // same compares two stored secrets with each other, so the test never reads a value out.
    EXPECT_TRUE(s.same("dhchap", "local", "fabric", "port"));
    EXPECT_FALSE(s.same("dhchap", "local", "fabric", "switch"));
    EXPECT_FALSE(s.same("dhchap", "local", "fabric", "absent"));
    EXPECT_FALSE(s.same("dhchap", "absent", "fabric", "absent"));  // two missing secrets are not a match

    EXPECT_TRUE(constantTimeEqual(reinterpret_cast<const uint8_t*>("abc"), 3, reinterpret_cast<const uint8_t*>("abc"), 3));
    EXPECT_FALSE(constantTimeEqual(reinterpret_cast<const uint8_t*>("abc"), 3, reinterpret_cast<const uint8_t*>("abd"), 3));
    // Different lengths never match, and an embedded NUL is compared like any other byte; two
    // empty inputs match even with null pointers.
    EXPECT_FALSE(constantTimeEqual(reinterpret_cast<const uint8_t*>("abc"), 3, reinterpret_cast<const uint8_t*>("ab"), 2));
    EXPECT_FALSE(constantTimeEqual(reinterpret_cast<const uint8_t*>("a\0"), 2, reinterpret_cast<const uint8_t*>("a"), 1));
    EXPECT_TRUE(constantTimeEqual(nullptr, 0, nullptr, 0));
}

TEST_F(SecretStore, ErasesASecretAndItsEmptyNamespace)
{
    ASSERT_EQ(put("dhchap", "x", "secretsecret1"), 0);
    // Erasing a name that was never stored does not make the update fail.
    ASSERT_EQ(update([](Store& s) {
                  s.erase("dhchap", "x");
                  s.erase("dhchap", "never-there");
                  return 0;
              }),
              0);
    Store s;
    ASSERT_EQ(s.load(), 0);
    EXPECT_FALSE(s.has("dhchap", "x"));
    // Searching the raw file for the namespace name shows the emptied namespace is removed from
    // the file, not only hidden from lookups.
    EXPECT_EQ(testutil::readFile(storeFile()).find("dhchap"), std::string::npos);
}

TEST_F(SecretStore, AChangeThatFailsIsNotSaved)
{
    ASSERT_EQ(put("dhchap", "x", "firstsecret12"), 0);
    // The change's nonzero result is returned by update as it stands, and the file keeps its
    // earlier content.
    EXPECT_EQ(update([](Store& s) {
                  s.set("dhchap", "x", 1, reinterpret_cast<const uint8_t*>("changedsecret"), 13);
                  return 71;
              }),
              71);
    Store s;
    ASSERT_EQ(s.load(), 0);
    EXPECT_TRUE(matches(s, "dhchap", "x", "firstsecret12"));
}

TEST_F(SecretStore, RefusesAStoreThatIsNotPrivateOrIsALink)
{
    ASSERT_EQ(put("dhchap", "x", "firstsecret12"), 0);
    std::string path = storeFile();
    Store s;

    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);  // readable by the group: no longer trusted
    EXPECT_EQ(s.load(), MX_ERR_SECRET_STORE);
    // Writing checks the mode just as reading does.
    EXPECT_EQ(put("dhchap", "y", "secondsecret1"), MX_ERR_SECRET_STORE);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    // The same Store loads again once the mode is private, so a refused load leaves it usable.
    EXPECT_EQ(s.load(), 0);

    // A link in the store's place is not followed, for reading or for writing.
    fs::path elsewhere = tmp_.path / "elsewhere.json";
    testutil::writeFile(elsewhere, "{\"secrets\": {}}\n");
    ::chmod(elsewhere.c_str(), 0600);
    fs::remove(path);
    fs::create_symlink(elsewhere, path);
    EXPECT_EQ(s.load(), MX_ERR_SECRET_STORE);
    EXPECT_EQ(put("dhchap", "z", "thirdsecret12"), MX_ERR_SECRET_STORE);
    // The link's target keeps exactly what was written to it.
    EXPECT_EQ(testutil::readFile(elsewhere), "{\"secrets\": {}}\n");

    // A store that is no store is refused too.
    fs::remove(path);
    // Valid JSON, but its secrets member is an array, not an object.
    testutil::writeFile(path, "{\"secrets\": [1, 2]}\n");
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(s.load(), MX_ERR_SECRET_STORE);
}

TEST_F(SecretStore, ConcurrentChangesLoseNothing)
{
    std::vector<std::thread> threads;
    // Four threads each store ten distinct names, forty in all; each put reads, changes and writes
    // the whole file, so every one of the forty survives only if the changes do not overlap.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i)
                EXPECT_EQ(put("ns", std::to_string(t) + "/" + std::to_string(i), "secretvalue" + std::to_string(i)), 0);
        });
    for (auto& th : threads)
        th.join();
    Store s;
    ASSERT_EQ(s.load(), 0);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(matches(s, "ns", std::to_string(t) + "/" + std::to_string(i), "secretvalue" + std::to_string(i)));
}

}  // namespace
