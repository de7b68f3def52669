// usable_processors: the affinity mask where there is one, since a process
// limited to 4 of 16 processors gains nothing from 16 threads but their
// memory.
#include "api/processor_count.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace condense::api {

unsigned usable_processors() noexcept {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned reported = std::thread::hardware_concurrency();
  return reported == 0 ? 1 : reported;
}

}  // namespace condense::api
