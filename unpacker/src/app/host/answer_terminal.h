// Standard input and standard error as a terminal a person answers questions at: on Windows, the
// console.
#pragma once

#include <cstddef>
#include <string>

namespace vondrel {

// Whether standard input and standard error are both a terminal, so that a question asked on
// standard error is seen and answered. A script's pipes and files are never asked anything.
bool answers_at_terminal();

// The longest line that can be an answer. read_answer_line keeps one character more of a longer
// line, so that a line cut short never reads as the answer it starts with.
constexpr size_t kAnswerLineRoom = 64;

// Reads one line typed at standard input, without its line end, to its end but keeping at most
// kAnswerLineRoom + 1 characters. False at the end of the input (Ctrl+D, Ctrl+Z, a terminal that
// went away) or when it cannot be read.
bool read_answer_line(std::string& line);

// What separates folders in this host's paths, as a question names a file by its path.
char path_separator();

}  // namespace vondrel
