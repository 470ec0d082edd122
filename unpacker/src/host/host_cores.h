// How many cores the process may use.
#pragma once

namespace vondrel {

// The cores the process may run on (taskset, a container's CPU set, a job object), not the
// machine's: workers beyond them only take turns on the same cores. At least 1.
unsigned cores_this_process_may_use();

}  // namespace vondrel
