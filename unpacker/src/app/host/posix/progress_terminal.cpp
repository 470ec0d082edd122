// The progress line's terminal on POSIX hosts: standard error's descriptor, when it is a tty.
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/host/progress_terminal.h"

namespace vondrel {

namespace {

class ErrorTty final : public ProgressTerminal {
public:
    unsigned columns() override
    {
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
            return 0;
        return size.ws_col;
    }

    bool shows_standard_output() override { return isatty(STDOUT_FILENO) != 0; }

    void put(std::string_view text) override
    {
        while (!text.empty()) {
            ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            // A terminal that takes no more (hung up) gets no more: the line is only a courtesy.
            if (written <= 0)
                break;
            text.remove_prefix(static_cast<size_t>(written));
        }
    }
};

}  // namespace

std::unique_ptr<ProgressTerminal> open_error_terminal()
{
    if (isatty(STDERR_FILENO) == 0)
        return nullptr;
    return std::make_unique<ErrorTty>();
}

}  // namespace vondrel
