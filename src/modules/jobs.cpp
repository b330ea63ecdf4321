/*
 * Settles a job count from the environment, else from the CPUs this process may run on, else from
 * those online.
 */
#include "verdel/jobs.h"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace verdel {

std::size_t job_count()
{
    if (char const* given = std::getenv("VERDEL_JOBS")) {
        std::string_view const text = given;
        std::size_t jobs = 0;
        auto const parsed = std::from_chars(text.data(), text.data() + text.size(), jobs);
        // The whole text must parse: "8x", "0" or an overflowing number falls through to the CPU
        // count, while "1000" gives 256.
        if (parsed.ec == std::errc{} && parsed.ptr == text.data() + text.size() && jobs > 0)
            return std::min<std::size_t>(jobs, 256);
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        if (int const cores = CPU_COUNT(&allowed); cores > 0)
            return static_cast<std::size_t>(cores);
    // Reached when the affinity call fails, as when the kernel's mask outgrows cpu_set_t.
    long const online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace verdel
