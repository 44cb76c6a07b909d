#include "groups/GroupSync.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace
{

// Every test process meets a group segment of its own, so tests running side by side never
// take over each other's published values. A test that sets the variable itself wins.
[[maybe_unused]] const bool uniqueSegmentNamed = [] {
    if (std::getenv(GroupSync::kSegmentNameVariable) != nullptr)
    {
        return true;
    }
    char name[64];
#if defined(_WIN32)
    std::snprintf(name, sizeof name, "vorlex-test-%ld", static_cast<long>(_getpid()));
    _putenv_s(GroupSync::kSegmentNameVariable, name);
#else
    std::snprintf(name, sizeof name, "vorlex-test-%ld", static_cast<long>(getpid()));
    setenv(GroupSync::kSegmentNameVariable, name, 0);
#endif
    return true;
}();

} // namespace
