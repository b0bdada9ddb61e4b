// The program's kit for calling the library: the resize rule of growing lists, the
// call-or-report step, attribute blocks filled through a port, and the checked
// number readers.
#include "cli/text.h"
#include "mgmt/call.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace kestro;

namespace {

// A list call that answers from a script: each answer is a status and the count the
// library leaves in the count word. It records the room it was given each time.
struct ScriptedCall {
    // One scripted reply: the status to return and the count to leave in the list's count word.
    struct Answer {
        MX_STATUS status;
        uint32_t count;
    };
    std::vector<Answer> answers;
    std::vector<uint32_t> roomSeen;

    // Records the room found in the count word on entry, replaces it with the scripted count, and
    // on success fills records with 100 + i. answers.at throws if the call is made more times than
    // were scripted.
    template <typename Record>
    MX_STATUS operator()(GrowingList<Record>& list)
    {
        roomSeen.push_back(*list.countWord());
        Answer a = answers.at(roomSeen.size() - 1);
        *list.countWord() = a.count;
        // Stops at the smaller of the scripted count and the capacity, so a scripted count larger
        // than the room never writes past the buffer.
        for (uint32_t i = 0; a.status == MX_OK && i < a.count && i < list.capacity(); ++i)
            list.records()[i] = 100 + i;
        return a.status;
    }
};

}  // namespace

TEST(GrowingListRead, TooSmallReallocatesOnceForTheCountAsked)
{
    // All three statuses, no-memory included, count as too small. The list is regrown to the
    // reported 5 and called once more, so the rooms seen are 2, then 5.
    for (MX_STATUS tooSmall : {MX_ERR_BUFFER_TOO_SMALL, MX_ERR_LIST_TOO_SMALL, MX_ERR_NO_MEMORY}) {
        GrowingList<uint32_t> list;
        ScriptedCall call{{{tooSmall, 5}, {MX_OK, 5}}, {}};
        ListRead r = readGrowingList(list, 2, call);
        EXPECT_EQ(r.status, MX_OK) << tooSmall;
        EXPECT_TRUE(r.secondAttempt);
        EXPECT_EQ(r.needed, 5u);
        EXPECT_EQ(call.roomSeen, (std::vector<uint32_t>{2, 5}));
        ASSERT_EQ(list.count(), 5u);
        // The fifth record was written as 100 + 4 on the second call.
        EXPECT_EQ(list[4], 104u);
    }
}

TEST(GrowingListRead, FirstAnswerKeptWhenItIsNotTooSmall)
{
    GrowingList<uint32_t> list;
    ScriptedCall fits{{{MX_OK, 1}}, {}};
    ListRead r = readGrowingList(list, 4, fits);
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.secondAttempt);
    EXPECT_EQ(list.count(), 1u);

    // A failure other than too-small is returned as it is, after exactly one call.
    ScriptedCall fails{{{MX_ERR_NO_SUCH_ADAPTER, 4}}, {}};
    r = readGrowingList(list, 4, fails);
    EXPECT_EQ(r.status, MX_ERR_NO_SUCH_ADAPTER);
    EXPECT_FALSE(r.secondAttempt);
    EXPECT_EQ(fails.roomSeen.size(), 1u);
}

TEST(GrowingListRead, NeverAThirdCall)
{
    GrowingList<uint32_t> list;
    // Still too small after the resize: the second status is returned, with no third attempt at
    // room 9.
    ScriptedCall call{{{MX_ERR_BUFFER_TOO_SMALL, 3}, {MX_ERR_BUFFER_TOO_SMALL, 9}}, {}};
    ListRead r = readGrowingList(list, 1, call);
    EXPECT_EQ(r.status, MX_ERR_BUFFER_TOO_SMALL);
    EXPECT_TRUE(r.secondAttempt);
    EXPECT_EQ(call.roomSeen.size(), 2u);
}

TEST(GrowingListRead, CountAboveTheLimitIsRefusedWithoutReallocating)
{
    GrowingList<uint32_t> list;
    ScriptedCall call{{{MX_ERR_LIST_TOO_SMALL, 65}}, {}};
    // The fourth argument is a limit of 64. A reported need of 65 sets tooLarge, keeps the
    // original room of 64, and makes no second call.
    ListRead r = readGrowingList(list, 64, call, 64);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_FALSE(r.secondAttempt);
    EXPECT_EQ(r.needed, 65u);
    EXPECT_EQ(r.status, MX_ERR_LIST_TOO_SMALL);
    EXPECT_EQ(call.roomSeen.size(), 1u);
    EXPECT_EQ(list.capacity(), 64u);
}

TEST(GrowingListRead, LoopsStayInsideTheRoomWhateverCountIsReported)
{
    // A library (or a remote agent) that reports more records than it was given room
    // for: readers see no more than the room.
    GrowingList<uint32_t> list;
    ScriptedCall liar{{{MX_OK, 1000000}}, {}};
    ListRead r = readGrowingList(list, 3, liar);
    EXPECT_TRUE(r.ok());
    // reported() gives the raw count word, while count() is capped at the capacity.
    EXPECT_EQ(list.reported(), 1000000u);
    EXPECT_EQ(list.count(), 3u);

    // The same after the second attempt.
    ScriptedCall liarAfterResize{{{MX_ERR_BUFFER_TOO_SMALL, 4}, {MX_OK, 70000}}, {}};
    r = readGrowingList(list, 1, liarAfterResize);
    EXPECT_TRUE(r.ok());
    // The room after the resize is 4, so count() is 4 whatever the second answer reports.
    EXPECT_EQ(list.count(), 4u);
}

TEST(GrowingListRead, RoomWhoseSizeOverflowsIsAnAllocationFailure)
{
    // Records so large that the room asked cannot even be counted in bytes: refused
    // before anything is allocated, and no call is made with it.
    struct Huge {
        // Each record is 2^33 bytes, so UINT32_MAX of them exceed 2^64 bytes and the byte size
        // cannot be computed. The type is only sized, never created.
        uint8_t bytes[size_t{1} << 33];
    };
    GrowingList<Huge> list;
    EXPECT_FALSE(list.allocate(UINT32_MAX));
    EXPECT_EQ(list.buffer(), nullptr);
    EXPECT_EQ(list.count(), 0u);

    int calls = 0;
    // With the allocation refused, readGrowingList reports allocFailed and no-memory and never
    // calls the lambda.
    ListRead r = readGrowingList(list, UINT32_MAX, [&](GrowingList<Huge>&) {
        ++calls;
        return MX_OK;
    });
    EXPECT_TRUE(r.allocFailed);
    EXPECT_EQ(r.status, MX_ERR_NO_MEMORY);
    EXPECT_EQ(calls, 0);
}

TEST(GrowingList, HeaderShapeKeepsTheCountWordInTheBuffer)
{
    // The buffer starts with two 32-bit words, the first holding the room on entry. Records begin
    // MX_NODELIST_HEADER bytes in, and countWord points into that buffer.
    NodeList nodes;
    ASSERT_TRUE(nodes.allocate(3));
    const uint8_t* raw = static_cast<const uint8_t*>(nodes.buffer());
    uint32_t words[2];
    std::memcpy(words, raw, sizeof words);
    EXPECT_EQ(words[0], 3u);  // room on entry
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(nodes.records()), raw + MX_NODELIST_HEADER);
    *nodes.countWord() = 2;
    EXPECT_EQ(nodes.reported(), 2u);
    EXPECT_EQ(nodes.count(), 2u);

    // Room 0 still gives a buffer, and a count of 0.
    ASSERT_TRUE(nodes.allocate(0));
    EXPECT_NE(nodes.buffer(), nullptr);
    EXPECT_EQ(nodes.count(), 0u);
}

namespace {

std::string captured(const std::function<void()>& run)
{
    testing::internal::CaptureStdout();
    run();
    // stdout is flushed before the capture is read, so text still sitting in stdio's buffer is
    // included.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Puts the host in effect back after a test changed it.
struct HostInEffect {
    // Copies the global remote host and port at construction and writes them back when destroyed,
    // so each test may change them freely.
    const char* address = gpRemoteIpAddr;
    uint16_t port = gRemoteIpPortNumber;
    ~HostInEffect()
    {
        gpRemoteIpAddr = address;
        gRemoteIpPortNumber = port;
    }
};

// First byte 0x10 and a chosen last byte, so each test's port address is distinct.
MX_WWN addressOf(uint8_t last)
{
    MX_WWN a{};
    a.wwn[0] = 0x10;
    a.wwn[7] = last;
    return a;
}

}  // namespace

// On failure the handler's format is printed with the status (5 for no-such-adapter), then a line
// with the library's text for that status. withoutLibraryText drops the second line; a null format
// prints only the library line.
TEST(CallOrReport, FailurePrintsTheHandlersLineAndTheLibraryText)
{
    HostInEffect restore;
    gpRemoteIpAddr = nullptr;
    Port port(addressOf(1));
    MX_STATUS status = MX_OK;
    std::string out = captured([&] {
        status = port.call({"\nERROR: MX_Something call failed (%d)\n"},
                           [](const MX_WWN&, const MX_WWN&) { return MX_ERR_NO_SUCH_ADAPTER; });
    });
    EXPECT_EQ(status, MX_ERR_NO_SUCH_ADAPTER);
    EXPECT_EQ(out, "\nERROR: MX_Something call failed (5)\n\nERROR: <5>: Adapter not found\n");

    out = captured([&] {
        status = port.call(withoutLibraryText("X failed (%d)\n"),
                           [](const MX_WWN&, const MX_WWN&) { return MX_ERR_NO_SUCH_ADAPTER; });
    });
    EXPECT_EQ(out, "X failed (5)\n");
    out = captured([&] { reportFailure(Failure{nullptr}, MX_ERR_NO_SUCH_ADAPTER); });
    EXPECT_EQ(out, "\nERROR: <5>: Adapter not found\n");
}

TEST(CallOrReport, SuccessPrintsNothingAndPassesProxyAndAddress)
{
    HostInEffect restore;
    gpRemoteIpAddr = nullptr;
    Port port(addressOf(2));
    MX_WWN seenProxy{}, seenAddress{};
    // Preset to a nonzero byte, so the check below shows the call really wrote the proxy address.
    seenProxy.wwn[0] = 0xEE;
    std::string out = captured([&] {
        EXPECT_EQ(port.call({"never %d\n"},
                            [&](const MX_WWN& proxy, const MX_WWN& address) {
                                seenProxy = proxy;
                                seenAddress = address;
                                return MX_OK;
                            }),
                  MX_OK);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(std::memcmp(seenProxy.wwn, MX_WWN{}.wwn, 8), 0);  // this host: all zero
    EXPECT_EQ(seenAddress.wwn[7], 2);
}

// A host name the resolver refuses: the call is never made, and the status is invalid-argument
// (4), printed through the handler's format.
TEST(CallOrReport, AHostThatCannotBeNamedFailsTheCallWithoutMakingIt)
{
    HostInEffect restore;
    gpRemoteIpAddr = "";  // refused by the resolver at once
    Port port(addressOf(3));
    bool called = false;
    MX_STATUS status = MX_OK;
    std::string out = captured([&] {
        status = port.call({"\nERROR: MX_Something call failed (%d)\n"}, [&](const MX_WWN&, const MX_WWN&) {
            called = true;
            return MX_OK;
        });
    });
    EXPECT_FALSE(called);
    EXPECT_EQ(status, MX_ERR_INVALID_ARG);
    EXPECT_EQ(out.rfind("\nERROR: MX_Something call failed (4)\n", 0), 0u) << out;
}

namespace {

// recordFill counts its calls and keeps the size it was handed, so the tests can see which block
// size reached the library.
int gFills = 0;
uint32_t gSizeGiven = 0;

MX_STATUS recordFill(const MX_WWN&, const MX_WWN&, void*, uint32_t* size)
{
    ++gFills;
    gSizeGiven = *size;
    return MX_OK;
}

}  // namespace

TEST(AttributeBlocks, FilledWithTheirKindsSizeAndProxyRule)
{
    HostInEffect restore;
    gpRemoteIpAddr = "";
    // The first field is the block size, checked below as 321 and 123; the last field marks
    // whether the block is reached through the proxy address.
    const BlockKind proxied{321, recordFill, true};
    const BlockKind unproxied{123, recordFill, false};

    AttrBlock block(proxied);
    ASSERT_TRUE(block);
    gFills = 0;
    Port port(addressOf(4));
    // A block reached through the proxy address is not asked for when there is none.
    EXPECT_EQ(port.fill(block), MX_ERR_INVALID_ARG);
    EXPECT_EQ(gFills, 0);
    // A block of the second attribute spaces is asked for all the same.
    AttrBlock second(unproxied);
    EXPECT_EQ(port.fill(second), MX_OK);
    EXPECT_EQ(gFills, 1);
    EXPECT_EQ(gSizeGiven, 123u);

    // Filled by another kind's call into the same buffer: the buffer's size is given.
    gpRemoteIpAddr = nullptr;
    Port local(addressOf(5));
    // fill(block, unproxied) uses the unproxied kind's call with the first block's buffer, so the
    // size passed is 321, not 123.
    EXPECT_EQ(local.fill(block, unproxied), MX_OK);
    EXPECT_EQ(gSizeGiven, 321u);
}

// parseU32 accepts only digits in the given base, allowing 0x only where hex is allowed, with no
// sign, no spaces and nothing after the digits. It must leave the output untouched on refusal.
TEST(NumberReading, CheckedUnsignedAndSigned)
{
    struct Case {
        const char* text;
        NumberBase base;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", NumberBase::Decimal, true, 0},
        {"4294967295", NumberBase::Decimal, true, 4294967295u},
        {"4294967296", NumberBase::Decimal, false, 0},  // one too many for 32 bits
        {"4294967298", NumberBase::Decimal, false, 0},  // would wrap to 2
        {"99999999999999999999999", NumberBase::Decimal, false, 0},
        {"0x10", NumberBase::Decimal, false, 0},
        {"0x10", NumberBase::DecimalOrHex, true, 16},
        {"0XfF", NumberBase::DecimalOrHex, true, 255},
        {"ff", NumberBase::Hex, true, 255},
        {"0xffffffff", NumberBase::Hex, true, 0xFFFFFFFFu},
        {"0x100000000", NumberBase::Hex, false, 0},
        {"0x", NumberBase::DecimalOrHex, false, 0},
        {"", NumberBase::Decimal, false, 0},
        {"-1", NumberBase::Decimal, false, 0},
        {"+1", NumberBase::Decimal, false, 0},
        {" 1", NumberBase::Decimal, false, 0},
        {"1 ", NumberBase::Decimal, false, 0},
        {"12a", NumberBase::Decimal, false, 0},
    };
    for (const Case& c : cases) {
        // 7 is the sentinel that shows a refusal did not write the output.
        uint32_t v = 7;
        EXPECT_EQ(parseU32(c.text, c.base, v), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, 7u) << c.text;  // untouched on refusal
    }
    uint64_t big = 0;
    EXPECT_TRUE(parseUnsigned("18446744073709551615", NumberBase::Decimal, UINT64_MAX, big));
    EXPECT_EQ(big, UINT64_MAX);
    EXPECT_FALSE(parseUnsigned("18446744073709551616", NumberBase::Decimal, UINT64_MAX, big));
    // The third argument is the upper limit: 7 is refused against a maximum of 5.
    EXPECT_FALSE(parseUnsigned("7", NumberBase::Decimal, 5, big));

    int64_t s = 0;
    EXPECT_TRUE(parseSigned("-2147483648", NumberBase::Decimal, INT32_MIN, INT32_MAX, s));
    EXPECT_EQ(s, INT32_MIN);
    EXPECT_FALSE(parseSigned("-2147483649", NumberBase::Decimal, INT32_MIN, INT32_MAX, s));
    EXPECT_FALSE(parseSigned("2147483648", NumberBase::Decimal, INT32_MIN, INT32_MAX, s));
    EXPECT_TRUE(parseSigned("-9223372036854775808", NumberBase::Decimal, INT64_MIN, INT64_MAX, s));
    EXPECT_EQ(s, INT64_MIN);
    // A sign may precede a hex prefix: "-0x10" reads as -16.
    EXPECT_TRUE(parseSigned("-0x10", NumberBase::DecimalOrHex, -100, 100, s));
    EXPECT_EQ(s, -16);
    EXPECT_FALSE(parseSigned("-5", NumberBase::Decimal, 0, 10, s));
    EXPECT_FALSE(parseSigned("--5", NumberBase::Decimal, -10, 10, s));
}

TEST(NumberReading, LeadingIntegerAsCReadsIt)
{
    long v = 0;
    const char* end = nullptr;
    const char* text = "0x1F rest";
    ASSERT_TRUE(readInteger(text, v, &end));
    EXPECT_EQ(v, 31);
    EXPECT_STREQ(end, " rest");
    ASSERT_TRUE(readInteger("010", v, &end));
    EXPECT_EQ(v, 8);  // leading zero: octal
    ASSERT_TRUE(readInteger("99999999999999999999999", v, &end));
    EXPECT_EQ(v, LONG_MAX);  // saturated, so that a range check refuses it
    ASSERT_TRUE(readInteger("-99999999999999999999999", v, &end));
    EXPECT_EQ(v, LONG_MIN);
    v = 5;
    EXPECT_FALSE(readInteger("abc", v, &end));
    EXPECT_EQ(v, 5);
}

TEST(LowerCase, AsciiLettersOnly)
{
    // Ä is a multibyte UTF-8 sequence, and its bytes pass through unchanged.
    EXPECT_EQ(toLower("HbaAttributes-ÄZ09"), "hbaattributes-Äz09");
    char out[6];
    // A 6-byte buffer holds five letters and the terminator, so the longer input is cut to
    // "abcde".
    toLowerInto(out, sizeof out, "ABCDEFGH");
    EXPECT_STREQ(out, "abcde");
    char word[] = "PortStat";
    toLowerInPlace(word);
    EXPECT_STREQ(word, "portstat");
}
