#include "dev/new_site.h"

#include <cstdio>

namespace verdel::dev {

int run_new_site(std::vector<std::string> const&)
{
    std::fputs("verdel-dev new: not yet available\n", stderr);
    return 1;
}

}  // namespace verdel::dev
