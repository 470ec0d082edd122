// The one place that prints: progress lines on standard output, failures on standard error.
#pragma once

#include "unpack.h"

namespace vondrel {

class ConsoleReport final : public UnpackObserver {
public:
    // `package_name` names the package in every error line.
    explicit ConsoleReport(const char* package_name);

    void entry_started(uint32_t number, uint32_t count, const char* name) override;
    void entry_failed(uint32_t number, uint32_t count, const char* name, const char* what) override;
    void package_failed(const char* what) override;
    void summary_failed(const UnpackSummary& summary);

private:
    const char* package_name_;
};

// Writes one error line on standard error, after whatever standard output holds.
void print_error_line(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace vondrel
