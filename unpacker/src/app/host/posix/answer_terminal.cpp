// Answers on POSIX hosts: standard input's descriptor, read a byte at a time so that nothing past
// the line is taken from whoever reads standard input next.
#include <cerrno>
#include <unistd.h>

#include "app/host/answer_terminal.h"

namespace vondrel {

bool answers_at_terminal() { return isatty(STDIN_FILENO) != 0 && isatty(STDERR_FILENO) != 0; }

bool read_answer_line(std::string& line)
{
    line.clear();
    for (;;) {
        char byte = 0;
        ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A terminal that hangs up reads as the end of the input (or fails with EIO).
        if (got <= 0)
            return false;
        if (byte == '\n')
            return true;
        // A line longer than any answer is read to its end all the same, but not kept whole.
        if (line.size() <= kAnswerLineRoom)
            line.push_back(byte);
    }
}

char path_separator() { return '/'; }

}  // namespace vondrel
