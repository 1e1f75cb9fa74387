// A look at a response body as it arrives: whether it is what was asked for.
#pragma once

#include "common/container/xr_defs.h"

class XrBodyCheck {
public:
    virtual ~XrBodyCheck() = default;
    // The next bytes of the body; false once it can no longer be accepted.
    virtual bool add(const BYTE* bytes, int length) = 0;
    // Whether the body, all of it given, is accepted.
    virtual bool whole() const = 0;
};
