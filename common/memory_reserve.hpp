#pragma once

// A block of memory held back for running out of it. When an allocation fails, the block is given back
// and the allocation tried again, so that it succeeds; long conversions of file data call
// `stop_when_memory_ran_out` as they go and stop with std::bad_alloc, whose unwinding then has memory to
// run in. nlohmann's JSON values allocate while they are destroyed, so a failure there must not be the first.

namespace brondal {

// Holds the reserve again when it is not held (at the start, and after a failure spent it); a system
// that cannot spare it leaves it unheld. The first call installs the program's new-handler.
void hold_memory_reserve();

// Throws std::bad_alloc once the reserve is spent: the check of a long conversion between two steps.
void stop_when_memory_ran_out();

}  // namespace brondal
