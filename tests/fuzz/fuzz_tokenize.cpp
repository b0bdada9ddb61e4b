// The option tokenizer (name=value) and the shell's word splitter.
#include "cli/shell.h"
#include "cli/tokenize.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // c_str ends at the first embedded NUL, so the tokenizer sees only the text before it.
    std::string text(reinterpret_cast<const char*>(data), size);

    char name[256], value[256];
    uint32_t number = 0;
    int kind = 0;
    // On success, both 256-byte buffers must hold a terminated string of at most 255 characters,
    // and the kind must be one of the two known kinds.
    if (tokenize_string(text.c_str(), name, value, &number, &kind) == 0) {
        if (std::strlen(name) > 255 || std::strlen(value) > 255)
            fuzz::finding("tokenizer wrote past its buffers");
        if (kind != kTokenString && kind != kTokenNumber)
            fuzz::finding("tokenizer kind");
    }

    // The splitter works in place on a line as the shell holds it (at most 4095 characters).
    std::vector<char> line(text.begin(), text.begin() + std::min<size_t>(text.size(), 4095));
    // The splitter needs the line terminated.
    line.push_back('\0');
    char* words[kShellMaxWords + 1];
    // Starting at -1 shows a count the splitter never set.
    int count = -1;
    ShellSplit result = splitShellLine(line.data(), words, &count);
    if (result == ShellSplit::Ok && (count < 0 || count > kShellMaxWords))
        fuzz::finding("word count out of range");
    // Each word pointer must lie inside the line's buffer, terminator included.
    if (result == ShellSplit::Ok)
        for (int i = 0; i < count; ++i)
            if (words[i] < line.data() || words[i] >= line.data() + line.size())
                fuzz::finding("a word outside the line");
    return 0;
}
