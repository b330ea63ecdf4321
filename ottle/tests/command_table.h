// The program's own command table, registered the way the program entry does it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ottle/app.h"

namespace ottle::testing {

inline App command_app()
{
    App app("Verdel", "0.2.0");
    struct Row {
        char const* name;
        bool takes_data;
        char const* description;
    };
    // The first letters all differ, so each name also works as a single-letter flag. Row order
    // shows in the usage text: clean and build are equally long, so the later one, clean, is
    // printed first.
    Row const rows[] = {
        {"build", true, "builds a Verdel project"},    {"test", true, "tests whether a Verdel project can be built"},
        {"clean", true, "cleans a Verdel project"},    {"version", false, "displays version information"},
        {"help", false, "displays usage information"},
    };
    // A refused row fails the calling test but does not stop the loop.
    for (Row const& row : rows)
        EXPECT_TRUE(app.add_arg(row.name, row.takes_data, row.description).has_value());
    return app;
}

}  // namespace ottle::testing
