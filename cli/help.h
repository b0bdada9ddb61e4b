// The help system: general help, command help, group help, boot-parameter help.
#pragma once

void DisplayGeneralHelp();
// Prints the usage text of the row `word` selects. 0 when printed; -1 when no row
// matches, the row has no text of its own, or more than one word is given; 4 when the
// count is negative or the word absent.
int DoCommandHelpRequest(int count, const char* word, const char* parameter);
int DoGroupHelpRequest(int count, const char* word, const char* parameter);
int DoHelpBootParamsRequest(const char* parameter);
