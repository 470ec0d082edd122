// Writing entries' content to standard output.
#include "extract/standard_output_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_console.h"

namespace vondrel {

namespace {

OutputStatus output_failed(int error)
{
    OutputStatus status;
    status.ok = false;
    std::snprintf(status.message, sizeof status.message, "cannot write to standard output: %s",
                  error != 0 ? std::strerror(error) : "the stream failed");
    return status;
}

}  // namespace

StandardOutputSink::StandardOutputSink() { set_standard_output_binary(); }

OutputStatus StandardOutputSink::write(size_t, const uint8_t* data, size_t size)
{
    errno = 0;
    if (std::fwrite(data, 1, size, stdout) != size)
        return output_failed(errno);
    return OutputStatus::success();
}

OutputStatus StandardOutputSink::finish(size_t)
{
    // Flushed per file, so that a failure names the file whose bytes did not get through.
    errno = 0;
    if (std::fflush(stdout) != 0)
        return output_failed(errno);
    return OutputStatus::success();
}

}  // namespace vondrel
