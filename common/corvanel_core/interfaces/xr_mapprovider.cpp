#include "common/corvanel_core/interfaces/xr_mapprovider.h"

#include "common/base/xr_singletonref.h"

XrMapProvider* XrMapProvider::get_instance()
{
    static XrSingletonRef<XrMapProvider> registered(L"XrMapProvider");
    return registered.get();
}
