/*
 * Opens the individual files of the map folder for a map provider and reads the settings that go
 * with them. Settings come from mapdata.ini, and the projection name falls back to the static
 * configuration when the ini lacks it. Nothing is kept between calls: each one opens what it
 * needs, and a failure comes back as null, false or an empty pointer for the caller to judge.
 */
#include "common/corvanel_core/impl/xr_mapfiles.h"

#include "common/addr/xr_addraccessor.h"
#include "common/config/xr_storageconfiguration.h"
#include "common/db/xr_simplegeomstorage.h"
#include "common/geometry/xr_projection.h"
#include "common/graph/xr_graphaccessor.h"
#include "common/misc/xr_msgids.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_tokenparser.h"
#include "common/os/xr_file.h"
#include "common/storage/xr_storageaccessor.h"

namespace {

constexpr const TCHAR* mapdata_ini = L"?:\\mapdata\\mapdata.ini";
constexpr const TCHAR* static_conf = L"?:/kestrova/maemo.reg";
constexpr const TCHAR* static_root = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnok";

// mapdata.ini, parsed; null when it cannot be opened.
std::unique_ptr<XrStorageConfiguration> open_mapdata_ini()
{
    XrStorageAccessor* accessor = open_storage_accessor(XrString(mapdata_ini), true);
    if (accessor == nullptr)
        return nullptr;
    auto config = std::make_unique<XrStorageConfiguration>(accessor, L"");
    if (config->open(true) != XrConfiguration::OK)
        return nullptr;
    return config;
}

} // namespace

namespace xr_mapfiles {

// A missing file, section or name all give false, so a caller cannot tell them apart.
bool mapdata_value(const TCHAR* name, XrString& out)
{
    std::unique_ptr<XrStorageConfiguration> ini = open_mapdata_ini();
    return ini && ini->open_key(L"\\general") == XrConfiguration::OK &&
           ini->get_string(name, out) == XrConfiguration::OK;
}

// The caller owns the returned object and has to delete it; the callers here and in the map
// provider put it straight into a unique_ptr.
XrStorageConfiguration* open_static_conf()
{
    XrStorageAccessor* accessor = open_storage_accessor(XrString(static_conf), true);
    if (accessor == nullptr)
        accessor = create_storage_accessor(XrString(static_conf));
    if (accessor == nullptr)
        return nullptr;
    auto config = std::make_unique<XrStorageConfiguration>(accessor, static_root);
    if (config->open(true) != XrConfiguration::OK)
        return nullptr;
    return config.release();
}

// The static configuration is asked only when mapdata.ini opens but names no projection; without
// the ini the search ends at once. An empty value in the ini counts as found, and open_projection
// then refuses it.
bool find_projection_name(XrString& out)
{
    std::unique_ptr<XrStorageConfiguration> ini = open_mapdata_ini();
    if (!ini)
        return false;
    if (ini->open_key(L"\\general") == XrConfiguration::OK && ini->get_string(L"projection", out) == XrConfiguration::OK)
        return true;
    std::unique_ptr<XrStorageConfiguration> conf(open_static_conf());
    return conf && conf->open_key(L"\\positioning") == XrConfiguration::OK &&
           conf->get_string(L"projection", out) == XrConfiguration::OK;
}

bool open_projection(XrString& name, std::unique_ptr<XrProjection>& projection)
{
    XrString found;
    if (!find_projection_name(found) || found.is_empty())
        return false;
    // Set before the projection is created, so the name stays filled even when creation fails; the
    // caller clears it, as release_map does.
    name = found;
    projection.reset(create_projection(found));
    return projection != nullptr;
}

void open_quadtrees(XrStoredGeomStorage::XrBlockCache* cache, std::unique_ptr<XrSimpleGeomStorage>& pc,
                    std::unique_ptr<XrSimpleGeomStorage>& pb)
{
    // The storage members are references, so filling q.storage in the loop fills the caller's pc
    // and pb although the table is const.
    const struct {
        const TCHAR* path;
        std::unique_ptr<XrSimpleGeomStorage>& storage;
    } qt[] = {{L"?:\\mapdata\\pc.qt", pc}, {L"?:\\mapdata\\pb.qt", pb}};
    for (const auto& q : qt) {
        XrStorageAccessor* accessor = open_storage_accessor(XrString(q.path), true);
        if (accessor == nullptr)
            continue;
        q.storage = std::make_unique<XrSimpleGeomStorage>(accessor, false, false, cache);
        // A storage that does not open is dropped, so a pointer set here means an opened one. The
        // other file is tried regardless.
        if (q.storage->open() != 0)
            q.storage.reset();
    }
}

std::unique_ptr<XrAddrAccessor> open_address_database()
{
    XrString path;
    if (!path.load_text(R_STR_ADDR_DB_RESOURCE) || path.is_empty())
        path = L"?:\\mapdata\\addr.dat";
    // A path named by the text resource comes first, and addr.dat is the second choice when that
    // file cannot be opened. A file that opens as storage but fails in XrAddrAccessor gets no
    // second try.
    XrStorageAccessor* storage = open_storage_accessor(path, true);
    if (storage == nullptr)
        storage = open_storage_accessor(XrString(L"?:\\mapdata\\addr.dat"), true);
    if (storage == nullptr)
        return nullptr;
    auto addr = std::make_unique<XrAddrAccessor>();
    addr->set_storage(storage);
    if (addr->open() != XrAddrAccessor::OK)
        return nullptr;
    return addr;
}

bool graph_is_sound()
{
    // Read when a route is searched; a damaged one is found now, so that a
    // map whose routes would silently never come is treated as damaged. A
    // map without one (drawing only) opens.
    const XrString path = XrPathResolver::resolve(XrString(L"?:\\mapdata\\graph.bin"));
    {
        // Only NOT_FOUND counts as a map without a graph; after another error the open below
        // decides. The block closes the probe before the file is opened again.
        XrFile probe;
        if (probe.open_existing(path, true) == XrFile::NOT_FOUND)
            return true;
    }
    XrFileStorageAccessor file;
    if (!file.open(path, true))
        return false;
    XrGraphAccessor2 graph(&file, GRAPH_CHECK_CACHE);
    return graph.open(nullptr) == 0;
}

// A database whose single country is "USA" answers true without asking the ini. Otherwise, and
// with a null addr, only the exact value "1" gives true; "yes" gives false.
bool country_names_included(XrAddrAccessor* addr)
{
    if (addr != nullptr && addr->get_country_count() == 1) {
        XrString name;
        if (addr->get_country_name(0, name) == XrAddrAccessor::OK && name == L"USA")
            return true;
    }
    XrString value;
    return mapdata_value(L"country_names_included", value) && value == L"1";
}

bool address_filter(XrArray<XrString>& out)
{
    XrString value;
    if (!mapdata_value(L"address_filter", value))
        return false;
    XrTokenParser parser(value, L',');
    // Items are added to what out already holds: "a,b" appends two entries. A caller wanting just
    // the filter passes an empty array.
    while (const TCHAR* item = parser.parse_next(true, true))
        out.append(XrString(item));
    return true;
}

} // namespace xr_mapfiles
