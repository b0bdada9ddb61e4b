// The diagnostic test runner: result and duration texts, the test an interrupt cancels,
// the poll loop, the refusals before a test starts and the numbers typed for a test.
#include "diag/diag.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// One entry of the table that maps a diagnostic result code to the text shown to the user.
struct ResultText {
    uint32_t code;
    const char* text;
};

const ResultText kResultTexts[] = {
    {0, "Success"},
    {1, "General Error"},
    {2, "Link Down"},
    {3, "I/O Error"},
    {4, "Timeout"},
    {5, "Transmit Error"},
    {6, "Receive Error"},
    {7, "Mailbox Error"},
    {8, "Error: Echo not supported by target"},
    {9, "Error: Echo Failed"},
    {10, "Error: Target Unreachable"},
    {11, "Error: HBA temperature exceeded operational range. Adapter stopped.\n\nPlease see the product documentation"},
    {12, "Error: Failed to allocate resource"},
    {13, "Error: Another diagnostic test is running. Please try again"},
    {14, "Error: Sequence Timeout"},
    {15, "Error: Bus reset received during test"},
    {16, "Error: Read-Write test is running"},
    {17, "Error: Driver busy. Please try again"},
    {18, "Error: Mailbox not ready"},
    {19, "Error: Port not ready"},
    {23, "Error: Cannot connect"},
    {24, "Error: Echo data did not match original data"},
    {25, "Error: Connection Failed"},
    {26, "Error: Socket Connection Failed"},
};

}  // namespace

// Searches the table linearly and returns the text of the first entry whose code matches. Any code
// not in the table, such as 20, gets "Unknown".
const char* MapDiagStatus(uint32_t code)
{
    for (const ResultText& t : kResultTexts)
        if (t.code == code)
            return t.text;
    return "Unknown";
}

// The buffer must hold kDurationTextSize characters, and snprintf truncates anything longer. Each
// text ends in a newline, and the thresholds on whole seconds pick the largest unit shown. For
// example, 125000 ms gives s=125, which prints "2 minute(s), 5 second(s)". 90061000 ms gives
// s=90061, which prints "1 day(s), 1 hour(s) 1 minute(s), 1 second(s)".
void GetDurationFromDiagResult(uint32_t milliseconds, char* buffer)
{
    const unsigned s = milliseconds / 1000u;
    const size_t size = kestro::diag::kDurationTextSize;
    if (s <= 58)
        std::snprintf(buffer, size, "%u second(s)\n", s);
    else if (s <= 3598)
        std::snprintf(buffer, size, "%u minute(s), %u second(s)\n", s / 60u, s % 60u);
    else if (s <= 86398)
        std::snprintf(buffer, size, "%u hour(s) %u minute(s), %u second(s)\n", s / 3600u, s % 3600u / 60u, s % 60u);
    else
        std::snprintf(buffer, size, "%u day(s), %u hour(s) %u minute(s), %u second(s)\n", s / 86400u,
                      s % 86400u / 3600u, s % 3600u / 60u, s % 60u);
}

namespace kestro::diag {

// Formats into a stack buffer of kDurationTextSize characters and returns the text as a
// std::string the caller owns.
std::string durationText(uint32_t milliseconds)
{
    char text[kDurationTextSize];
    GetDurationFromDiagResult(milliseconds, text);
    return text;
}

// ---- the test an interrupt cancels ---------------------------------------------------------

void CancelableTest::started(uint32_t handle)
{
    // The handle is stored before check() runs. An interrupt noted by watch_ before the test
    // started therefore cancels the test as soon as its handle is known.
    handle_ = handle;
    haveHandle_ = true;
    check();
}

void CancelableTest::check()
{
    // Nothing happens once the test is over, once a cancel has been sent, before a handle exists,
    // or when no interrupt has been seen. A successful request is therefore sent at most once.
    if (over_ || sent_ || !haveHandle_ || !watch_.interrupted())
        return;
    std::printf("\nTest being canceled. Stopping test...\n");
    std::fflush(stdout);
    // If the cancel request fails, the interrupt flag is cleared, so the request is not retried on
    // every poll. Only a new interrupt causes another attempt.
    if (MX_DiagCancelDiagnostic(port_.proxy(), port_.address(), handle_) == MX_OK)
        sent_ = true;
    else
        watch_.clear();  // not canceled: another interrupt asks again
}

// ---- polling ---------------------------------------------------------------------------------

MX_STATUS pollDiagResults(Port& port, uint32_t handle, PollStyle style, CancelableTest* cancel,
                          MX_DIAG_RESULT& result)
{
    uint32_t reportedErrors = 0;
    bool runningShown = false;
    for (;;) {
        // The result is zeroed before each request, so fields left over from an earlier reply
        // never appear in this one.
        std::memset(&result, 0, sizeof result);
        MX_STATUS status = MX_DiagGetResults(port.proxy(), port.address(), handle, &result);
        bool pending = status == MX_ERR_DIAG_PENDING;
        // In Cycles style, an MX_OK reply whose state is FINISHING keeps the loop going. In Single
        // style, any status other than pending ends it, and result holds that last reply.
        bool finishing = status == MX_OK && style == PollStyle::Cycles && result.state == MX_DIAG_STATE_FINISHING;
        if (!pending && !finishing) {
            // finished() is called before every return, so the cancel object stops acting once the
            // test has ended.
            if (cancel)
                cancel->finished();
            return status;
        }
        if (cancel)
            cancel->check();
        const uint32_t errors = result.data.counts.errorCount;
        // New errors are reported only in Cycles style while the test is pending, and only when
        // the count has risen since the last report. For example, counts of 0, 2, 2, 5 print at 2
        // and at 5.
        if (pending && style == PollStyle::Cycles && errors > reportedErrors) {
            std::printf("\n%s encountered (total number of errors = %d)\n", MapDiagStatus(result.result),
                        static_cast<int>(errors));
            reportedErrors = errors;
        } else {
            // "Test running..." is printed at most once; every other poll prints a dot.
            if (pending && result.state == MX_DIAG_STATE_RUNNING && !runningShown) {
                std::printf("\nTest running...");
                runningShown = true;
            }
            std::printf(".");
        }
        std::fflush(stdout);
        // The loop waits kPollWait microseconds between requests and checks for a cancel both
        // before and after the wait.
        platform::sleepMicroseconds(kPollWait);
        if (cancel)
            cancel->check();
    }
}

// ---- refusals --------------------------------------------------------------------------------

bool wwnChangePending(Port& port, const char* refusalLine, MX_STATUS& status)
{
    MX_WWN wwpn{}, wwnn{};
    uint32_t state = 0;
    // The port is opened again, and status receives the first failing step or MX_OK. A failure to
    // open or read counts as no pending change, so the command goes on.
    status = port.open();
    if (status == MX_OK)
        status = MX_ReadWWN(port.proxy(), port.address(), MX_WWN_READ_CONFIGURED, &wwpn, &wwnn, &state);
    // Only the two configured-reboot states cause a refusal; every other state lets the command
    // proceed.
    if (status != MX_OK || (state != MX_WWN_STATE_CONFIGURED_VOLATILE_REBOOT &&
                            state != MX_WWN_STATE_CONFIGURED_NONVOLATILE_REBOOT))
        return false;
    std::printf("\nWARNING: WWN Management detected a new name change that requires a sytem reboot.\n");
    std::printf("%s", refusalLine);
    return true;
}

bool functionPortState(Port& port, uint32_t& state)
{
    AttrBlock block(kPortAttributes);
    // Returns false when the attribute block cannot be made or filled. Callers treat false as "not
    // disabled".
    if (!block || port.fill(block) != MX_OK)
        return false;
    return block.get(MX_PORTATTR_FUNCTION_PORT_STATE).leadingU32(state);
}

uint32_t diagInterfaceVersion(Port& port)
{
    // The version defaults to 2 when the HBA attributes cannot be read or do not hold the field.
    uint32_t version = 2;
    AttrBlock block(kHbaAttributes);
    if (block && port.fill(block) == MX_OK)
        block.get(MX_HBAATTR_DIAG_INTERFACE_VERSION).leadingU32(version);
    return version;
}

// ---- numbers and patterns --------------------------------------------------------------------

int TypedNumber::printed() const
{
    // Clamps the stored value into the int range for printing. For example, 2147483648 prints as
    // INT_MAX.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Skips leading whitespace, takes an optional sign, then reads digits and stops at the first
// non-digit, so "12abc" gives 12.
TypedNumber typedNumber(const char* text)
{
    TypedNumber n;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Saturates beyond the int range: no typed number wraps around into a valid one.
    const long long limit = static_cast<long long>(INT_MAX) + 1;
    long long v = 0;
    // Accumulation stops once v reaches the limit. For example, "99999999999" stops growing at
    // 9999999999 and is then clamped to 2147483648, or to INT_MIN when negative.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v < limit)
            v = v * 10 + (*p - '0');
    if (v > limit)
        v = limit;
    n.value = negative ? -v : v;
    // A value of zero is valid only when the text's first character is '0'. So "abc", "-0" and "
    // 0" are invalid, while "0x" is valid.
    n.valid = !(n.value == 0 && text[0] != '0');
    return n;
}

bool checkPattern(const char* pattern, const PatternMessages& messages)
{
    // A null or empty pattern passes. The check for more than 8 characters and the check for a
    // non-hex digit are independent, so both messages can print; the hex message prints at most
    // once.
    if (!pattern || !*pattern)
        return true;
    bool ok = true;
    if (std::strlen(pattern) > 8) {
        std::printf("%s", messages.tooLong);
        ok = false;
    }
    for (const char* c = pattern; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c))) {
            std::printf("%s", messages.notHex);
            ok = false;
            break;
        }
    return ok;
}

void printRunNotices(uint32_t version, uint32_t& count, bool& infinite, const char*& pattern)
{
    // A count of 0 means the test runs without end; the count is replaced by
    // MX_DIAG_COUNT_INFINITE.
    infinite = count == 0;
    if (infinite)
        count = MX_DIAG_COUNT_INFINITE;
    const bool userPattern = pattern && *pattern;
    // Interface version 1 supports neither feature. The pattern is always cleared to null, and a
    // test without end falls back to 1000 cycles.
    if (version == 1) {
        if (userPattern)
            std::printf("User-defined test pattern is NOT supported in this version of Diagnostics\n");
        if (infinite) {
            std::printf("Infinite test cycles is NOT supported in this version of Diagnostics\n");
            std::printf("Test runs with default settings (1000 cycles)\n\n");
            count = 1000;
            infinite = false;
        }
        pattern = nullptr;
        return;
    }
    if (infinite)
        std::printf("Test runs Infinitely\n");
    // A pattern of "0" is reported as the default pattern.
    if (!userPattern || std::strcmp(pattern, "0") == 0)
        std::printf("Test runs with default test pattern\n");
    else
        std::printf("Test runs with user-defined test pattern: %s\n", pattern);
}

}  // namespace kestro::diag
