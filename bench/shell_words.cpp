// Command lines for hyperfine, which splits them as a shell would.
#include "shell_words.h"

std::string quoted(const std::string& word)
{
    std::string out(1, '\'');
    for (char c : word) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string command_line(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& word : argv) {
        if (!line.empty())
            line.push_back(' ');
        line.append(quoted(word));
    }
    return line;
}
