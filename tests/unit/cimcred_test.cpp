// The CIM credentials file through the real binary: it is private (mode 0600, also when
// it existed with another mode) and never written through a link someone placed there.
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

namespace {

// Path of the credentials file, relative to the host root.
const char* const kCredentials = "opt/VEZuri/vdnucim.so";

// Uses lstat, so a link is reported as itself, and keeps only the permission and special bits.
mode_t modeOf(const fs::path& p)
{
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

}  // namespace

TEST(CimCredentials, FileIsPrivateWhetherNewOrExisting)
{
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "demo");
    fs::path file = host / kCredentials;

    RunResult r = runKestro({"setcimcred", "cimuser", "s3cret", "root/cimv2", "5989"}, host);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(modeOf(file), 0600u);

    // Loosening the mode to 0644 checks that a rewrite of an existing file sets 0600 again, not
    // only that creation does.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    r = runKestro({"setcimcred", "other", "pw", "root/x", "1"}, host);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(modeOf(file), 0600u);
    // The password is not stored as typed, while username, namespace and port are stored as given.
    EXPECT_EQ(readFile(file), "username:other\npassword:\x7f\x78\nnamespace:root/x\nportnumber:1\n");

    r = runKestro({"getcimcred"}, host);
    EXPECT_EQ(r.status, 0);
    // getcimcred shows the password masked as four asterisks.
    EXPECT_EQ(r.out, "\nThe default CIM credentials are:\n\nusername:other\npassword:****\nnamespace:root/x\nportnumber:1\n");
}

TEST(CimCredentials, NeverWrittenThroughALink)
{
    TempDir tmp;
    fs::path host = makeHost(tmp.path / "host", "demo");
    fs::path target = tmp.path / "elsewhere";
    writeFile(target, "untouched\n");
    // The credentials path is a link to a file outside the host. setcimcred must fail and leave
    // that file as it was, and getcimcred then finds no credentials.
    fs::create_symlink(target, host / kCredentials);

    RunResult r = runKestro({"setcimcred", "cimuser", "s3cret", "root/cimv2", "5989"}, host);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nCannot create the default CIM credentials file\n");
    EXPECT_EQ(readFile(target), "untouched\n");

    r = runKestro({"getcimcred"}, host);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nNo default cim credentials set\n");
}
