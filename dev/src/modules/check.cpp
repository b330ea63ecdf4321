#include "dev/check.h"

#include <cstdio>

namespace verdel::dev {

int run_check(std::vector<std::string> const&)
{
    std::fputs("verdel-dev check: not yet available\n", stderr);
    return 1;
}

}  // namespace verdel::dev
