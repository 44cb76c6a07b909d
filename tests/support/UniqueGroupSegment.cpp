#include "groups/GroupSync.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{

// Every test process meets a group segment of its own, so tests running side by side never
// take over each other's published values. A test that sets the variable itself wins.
[[maybe_unused]] const bool uniqueSegmentNamed = [] {
    char name[64];
    std::snprintf(name, sizeof name, "vorlex-test-%ld", static_cast<long>(getpid()));
    setenv(GroupSync::kSegmentNameVariable, name, 0);
    return true;
}();

} // namespace
