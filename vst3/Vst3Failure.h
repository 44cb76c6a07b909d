#pragma once

#include "pluginterfaces/base/funknown.h"

#include <new>

/** What an interface method answers, from inside its catch block, for the exception it is
    handling: kOutOfMemory when memory ran out, kInternalError for anything else. None may cross
    into the host, whose process an escaping exception would terminate. */
inline Steinberg::tresult CurrentFailure() noexcept
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return Steinberg::kOutOfMemory;
    }
    catch (...)
    {
        return Steinberg::kInternalError;
    }
}
