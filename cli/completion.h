// Completion candidates for a command line being typed: command words, help group
// names, the keywords a command's usage text lists and adapter addresses. The same
// generator serves the shell's Tab key and any completion outside the program.
#pragma once

#include <string>
#include <vector>

namespace kestro {

enum class CompletionScope {
    CommandLine,  // a kestro command line: global options may come first
    Shell,        // a shell line: the shell's own words (setport, timer, exit, quit) too
};

// The candidates for the last entry of `words` (the word being typed, possibly empty);
// the entries before it are the words already complete. `addresses` are the port
// addresses of the host in effect, offered where a command takes one. Candidates start
// with the word being typed (compared without regard to case), sorted, each once.
std::vector<std::string> completionCandidates(const std::vector<std::string>& words,
                                              const std::vector<std::string>& addresses, CompletionScope scope);

// True when the word being typed (the last entry of `words`) is where an adapter
// address goes: callers ask for the addresses only then.
bool completesAddress(const std::vector<std::string>& words, CompletionScope scope);

// The keywords a usage text lists as the choices of an argument: the words inside
// braces ("{ X86, EFI, OB }", "{C L}") that begin with a letter.
std::vector<std::string> usageKeywords(const char* usageText);

// The fixed words the first line of a usage text (its synopsis) lists, after the command
// word: lowercase literal words ("local", "auto", "ram|uart") and the names of key=value
// arguments with their "=" ("m=", "pt=", "tracelevel="; "AA=1" whole, its value being
// fixed). Placeholders (<WWPN>, Value, "physical WWPN") are not words to type.
std::vector<std::string> synopsisKeywords(const char* usageText);

// The longest beginning all candidates share (compared without regard to case; the
// first candidate's spelling).
std::string commonPrefix(const std::vector<std::string>& candidates);

}  // namespace kestro
