#pragma once

#include <dlfcn.h>

// The system's own function behind one that a test program defines in front of it (its own
// mkdir, open or fsync, say), so that the stand-in can act and then pass the call on.
template <typename Function>
Function realCall(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}
