#include "dev/serve.h"

#include <cstdio>

namespace verdel::dev {

int run_serve(std::vector<std::string> const&)
{
    std::fputs("verdel-dev serve: not yet available\n", stderr);
    return 1;
}

}  // namespace verdel::dev
