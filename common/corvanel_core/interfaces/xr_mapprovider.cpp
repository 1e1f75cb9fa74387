#include "common/corvanel_core/interfaces/xr_mapprovider.h"

#include "common/base/xr_singletonref.h"

// looked up by name at each call
XrMapProvider* XrMapProvider::get_instance()
{
    return xr_registered<XrMapProvider>(L"XrMapProvider");
}
