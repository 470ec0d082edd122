// Command lines for hyperfine, which splits them as a shell would.
#pragma once

#include <string>
#include <vector>

// One word in single quotes, each quote inside written as '\''.
std::string quoted(const std::string& word);

// The words quoted and joined by spaces.
std::string command_line(const std::vector<std::string>& argv);
