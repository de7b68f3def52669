// How many processors this process may run on.
#pragma once

namespace condense::api {

// The processors the process is allowed to run on (its affinity mask, as
// taskset and cgroup cpusets set it, where the system tells), else those the
// system reports; at least 1.
unsigned usable_processors() noexcept;

}  // namespace condense::api
