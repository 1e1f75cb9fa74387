// The command line's texts as the program's own (the commands that take a
// name or a search text).
#include <string>

#include "common/container/xr_string.h"
#include "common/misc/xr_utf8.h"
#include "tools/probe/probe.h"

bool probe_parse_text(const std::string& utf8, XrString& out)
{
    const BYTE* bytes = reinterpret_cast<const BYTE*>(utf8.data());
    const int n = static_cast<int>(utf8.size());
    out.clear();
    return utf8.size() <= probe_max_argument && XrUTF8::is_valid_utf8(bytes, n) && XrUTF8::decode_utf8(bytes, n, out);
}
