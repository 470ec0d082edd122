// The lines the commands write on standard error when something fails, in the one form they
// share: "Vondrel: PKG: what failed". Each is one write, after whatever standard output holds.
#pragma once

#include <cstdint>
#include <string_view>

#include "vondrel/walk.h"

namespace vondrel {

// Writes "Vondrel: " and the formatted text as one line on standard error.
[[gnu::format(printf, 1, 2)]] void print_error_line(const char* format, ...);

// "PKG: entry J/N "NAME": WHAT", without the name when the entry's record could not be read.
void report_entry_failure(std::string_view package_name, api::ShownName& shown, const api::WalkEntry& entry,
                          const char* what);
// "PKG: entry J/N "NAME": its blocks overlap those of entry K/N "EARLIER"": a note, not a failure.
void report_shared_data(std::string_view package_name, api::ShownName& shown, const api::WalkEntry& entry,
                        const api::WalkEntry& earlier);
// "PKG: WHAT": the package itself cannot be used, or walked any further.
void report_package_failure(std::string_view package_name, const char* what);
// The version line of x, l and t (-d keeps its own).
void report_version_refused(std::string_view package_name, uint32_t version);
// A pattern that selected no entry.
void report_pattern_unmatched(std::string_view package_name, std::string_view pattern);

}  // namespace vondrel
