// mapgen's text inputs: the record list of the geometry writers and the
// texts of the address database, the signposts and the TMC tables. The first
// byte picks the reader; a text that is read is also built into its file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/mapgen/geom_text.h"
#include "tools/mapgen/map_text.h"
#include "tools/mapgen/xrqt_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    std::string error;
    switch (data[0] % 4) {
    case 0: {
        std::vector<XrGeomRec*> records;
        XrGeomFileOptions options;
        if (xr_parse_geom_text(in, records, options, error)) {
            std::vector<BYTE> bytes;
            build_xrqt(records, options, bytes, error);
        }
        for (XrGeomRec* r : records)
            std::unique_ptr<XrGeomRec> owned(r); // the list's records are the caller's
        break;
    }
    case 1: {
        XrAddrWriter writer;
        if (xr_parse_addr_text(in, writer, error)) {
            std::vector<BYTE> bytes;
            writer.build(bytes, error);
        }
        break;
    }
    case 2: {
        XrSignsFile file;
        if (xr_parse_signs_text(in, file, error)) {
            std::vector<BYTE> bytes;
            build_signs(file, bytes, error);
        }
        break;
    }
    default: {
        XrTmcTables tables;
        xr_parse_tmc_text(in, tables, error);
        break;
    }
    }
    return 0;
}
