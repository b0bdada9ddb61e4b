// What the diagnostic commands share: result and duration texts, the test that an
// interrupt cancels, the poll loop, the refusals before a test starts, reading the
// numbers typed for a test, and the reports that unit tests check.
#pragma once

#include "cli/platform.h"
#include "mgmt/call.h"

#include <cstdint>
#include <string>

// The text of a diagnostic result code ("Success" for 0, "Unknown" for codes it does not know).
const char* MapDiagStatus(uint32_t code);
// The elapsed-time text of a test ("%d second(s)\n" ...) into a buffer of 128 bytes.
void GetDurationFromDiagResult(uint32_t milliseconds, char* buffer);

namespace kestro::diag {

constexpr uint32_t kResultSuccess = 0;
constexpr size_t kDurationTextSize = 128;

// How long the poll loops wait between polls, and before external loopback plug
// detection, in microseconds.
constexpr uint32_t kPollWait = 500000;
constexpr uint32_t kDPortPollWait = 1000000;
constexpr uint32_t kPlugSettleWait = 2000000;

std::string durationText(uint32_t milliseconds);

// A test that an interrupt (SIGINT, or SIGTERM) cancels on the adapter. Armed while it
// lives: the signals only set a flag. After each poll and each wait the loop calls
// check(), which on an interrupt prints "\nTest being canceled. Stopping test...\n"
// once and sends one cancel with the test's handle. An interrupt that comes before the
// handle is known is kept and acted on in started().
class CancelableTest {
public:
    explicit CancelableTest(Port& port) : port_(port) {}
    CancelableTest(const CancelableTest&) = delete;
    CancelableTest& operator=(const CancelableTest&) = delete;

    void started(uint32_t handle);
    void check();
    // The test reported its end: nothing is canceled any more.
    void finished() { over_ = true; }
    bool cancelSent() const { return sent_; }

private:
    Port& port_;
    platform::InterruptWatch watch_;
    bool haveHandle_ = false;
    uint32_t handle_ = 0;
    bool sent_ = false;
    bool over_ = false;
};

// How a test reports while it runs: tests of cycles (loopback, echo) report errors as
// they come and poll on through state 4; single tests (POST, TDR) end with status 0.
enum class PollStyle { Cycles, Single };

// Polls MX_DiagGetResults every kPollWait, printing the progress dots, until the test
// ends (0, `result` final) or the library answers another status (returned). Calls
// `cancel->check()` after each poll and each wait when given.
MX_STATUS pollDiagResults(Port& port, uint32_t handle, PollStyle style, CancelableTest* cancel,
                          MX_DIAG_RESULT& result);

// Refusal 1: a WWN change waiting for a reboot. Prints the warning and `refusalLine`
// and returns true when the configured names wait for a warm reboot. `status` is the
// query's status.
bool wwnChangePending(Port& port, const char* refusalLine, MX_STATUS& status);
// The port's Function Port State, when the attribute query and the value answer.
bool functionPortState(Port& port, uint32_t& state);

// A number typed for a test, read as C's atoi reads it (leading blanks, a sign, the
// decimal digits that follow), but with overflow checked: a value beyond the range of
// an int saturates, so that a range check refuses it instead of a wrapped value
// passing. `valid` is false when it reads as 0 but the text does not begin with "0".
struct TypedNumber {
    long long value = 0;
    bool valid = false;
    // The value as printed in messages ("%d").
    int printed() const;
};
TypedNumber typedNumber(const char* text);

// The pattern checks shared by loopback and echo; the two differ in their messages.
struct PatternMessages {
    const char* tooLong;
    const char* notHex;
};
// True when the pattern passes; prints each message that applies.
bool checkPattern(const char* pattern, const PatternMessages& messages);

// The start notices of loopback and echo. Sets `infinite` and adjusts `count` and
// `pattern` (a version 1 adapter knows neither a pattern nor an infinite run).
void printRunNotices(uint32_t version, uint32_t& count, bool& infinite, const char*& pattern);
// The diagnostics interface version of the adapter; 2 when it does not say.
uint32_t diagInterfaceVersion(Port& port);

// ---- reports ---------------------------------------------------------------------------
// The line(s) of one D_Port phase entry.
std::string dportPhaseLines(const MX_DPORT_PHASE& entry);
// The detailed D_Port report: summary, table heading and at most the entries the record holds.
std::string dportReport(const MX_DPORT_RESULT& result);
// The per-pair TDR lines.
std::string tdrReport(const MX_DIAG_RESULT& result);
// "\nByte Dump" and lines of 16 bytes in hex and as characters.
std::string byteDump(const uint8_t* bytes, size_t count);
// The transceiver report of type 1 (formatted) or 2 (raw).
std::string sffReport(const MX_SFF_DATA& record, int type);

// Inspection reports (inspect.cpp), for the unit tests.
void printPciRegisters(const MX_PCI_REGISTERS& registers);
void printLoadList(const MX_LOAD_LIST& list);
void printVpd(const uint8_t* image, uint32_t size, bool fru);
// Splits a board temperature word: current (signed, bits 0-7), critical (8-15) and
// warning (16-23) temperatures.
void VdnGetTempThresholds(uint32_t word, int& current, int& warning, int& critical);

}  // namespace kestro::diag
