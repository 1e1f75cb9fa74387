// A spill folder maker for the route search's tests: names one folder and
// counts the times it was asked.
#pragma once

#include <string>

#include "common/container/xr_string.h"

struct XrCountingFolderMaker {
    std::string dir; // empty: names none
    int calls = 0;

    static XrString make(void* self)
    {
        auto* m = static_cast<XrCountingFolderMaker*>(self);
        ++m->calls;
        return XrString(m->dir.c_str());
    }
};
