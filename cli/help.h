// The help system: general help, command help, group help, boot-parameter help.
#pragma once

// The general help: usage lines (outside the shell), the command summary, the shell
// commands (inside the shell) and the mode notes.
void DisplayGeneralHelp();
// Prints the usage text of the row `word` selects. 0 when printed; -1 when no row
// matches, the row has no text of its own, or more than one word is given; 4 when the
// count is negative or the word absent.
int DoCommandHelpRequest(int count, const char* word, const char* parameter);
// One word: prints the first group whose compare length of leading characters equals
// the word's (0), or -1 when none does. Two words: the boot-parameter help of the
// second when the first begins with "bootp" (0), else -1. 4 for a count below 1 or
// no word; -1 for more than two words.
int DoGroupHelpRequest(int count, const char* word, const char* parameter);
// Prints "\n" and the text of the first boot parameter whose first character equals
// the parameter's (letter case matters) and returns 0; -1 and nothing printed when
// none does.
int DoHelpBootParamsRequest(const char* parameter);
