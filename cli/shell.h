// The interactive command shell and its state shared with the dispatcher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern const char* gpCurrWWN_MAC;          // the current port set by setport, or nullptr
extern char gCurrWWNMACBuf[32];            // holds the current port's text
extern int32_t gbTimeCmds;                 // report execution times (starts set)
extern std::string gCurrRemoteIpAddr;      // remote host of the invocation, empty when none
extern uint16_t gCurrRemoteIpPortNumber;   // remote port of the invocation

// Most words a shell line may hold (the dispatcher's vector keeps slot 0 for the
// program name).
constexpr int kShellMaxWords = 255;

enum class ShellSplit { Ok, BadlyQuoted, TooManyArguments, MissingQuote };

// Splits a shell line into words in place: blanks (spaces, tabs) separate words; a
// double quote at the start of a word quotes it up to the next double quote, which
// must end the line or be followed by a blank. At most kShellMaxWords words are
// stored in `words`; `count` receives their number.
ShellSplit splitShellLine(char* line, char** words, int* count);

// Splits one line (modified in place) and runs it: setport, timer or a command
// through the dispatcher. Returns the command's status, or -1 when the line was
// refused.
int ParseAndRunCmd(char* line, size_t length);
