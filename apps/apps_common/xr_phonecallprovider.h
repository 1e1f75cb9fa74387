// The telephony a build may register as "XrPhoneCallProvider": it places a
// call to a number and tells its listeners of its calls. The tablet
// registers none; callers skip the call when the lookup finds nothing.
#pragma once

#include "common/base/xr_singleton.h"
#include "common/container/xr_string.h"

// Told of the events of the telephony's calls.
class XrPhoneCallListener {
public:
    virtual void phone_call_event() = 0;

protected:
    ~XrPhoneCallListener() = default;
};

class XrPhoneCallProvider : public XrSingleton, public XrObservable<XrPhoneCallListener> {
public:
    ~XrPhoneCallProvider() override = default;
    virtual void call(const XrString& number) = 0;
    // The registered provider, or null.
    static XrPhoneCallProvider* get_instance();
};
