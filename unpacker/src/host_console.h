// Console facts the program asks the host for.
#pragma once

namespace vondrel {

// True when a person is likely watching standard output.
bool stdout_is_terminal();

}  // namespace vondrel
