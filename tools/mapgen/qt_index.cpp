/*
 * Feeds points to the library's builder and moves the finished index and its data file into place
 * as one set. The builder works on names inside a temporary folder, and any return before the
 * commit leaves the cleanup to the destructor of files.
 */
#include "tools/mapgen/qt_index.h"

#include "common/db/qt/xr_geodatabuilder.h"
#include "tools/mapgen/output_files.h"

SSGeoDataStatus write_qt_index(const std::string& path, const std::string& temp_dir, const SSRect& area,
                               const std::vector<QtIndexPoint>& points, std::uint32_t memory_limit)
{
    // The builder writes the pair, and its work files, in a temporary
    // folder beside path; the pair is put in place from there. Without a
    // path it writes nothing.
    XrOutputFiles files;
    std::string error, folder = temp_dir, index;
    if (!path.empty()) {
        folder = files.add_folder(path, error);
        if (folder.empty())
            return SSGEO_CREATE_ERROR;
        index = folder + "/index";
        // Both are listed before the builder runs, so a failed build has its partial files removed
        // too.
        files.add_written(path, index);
        files.add_written(path + SSGEO_DATA_SUFFIX, index + SSGEO_DATA_SUFFIX);
    }
    SSGeoDataBuilder* builder = create_geo_data_builder();
    if (builder == nullptr)
        return SSGEO_NO_MEMORY;
    SSGeoDataParams params;
    params.area = area;
    params.memory_limit = memory_limit;
    // Work files go to temp_dir when one is given, else to the temporary folder beside path.
    SSGeoDataStatus status = builder->create(index.c_str(), (temp_dir.empty() ? folder : temp_dir).c_str(), params);
    // The first point refused ends the loop, and its status is what the caller gets.
    for (std::size_t i = 0; i < points.size() && status == SSGEO_OK; ++i) {
        SSPoint p;
        p.x = points[i].x;
        p.y = points[i].y;
        p.data = const_cast<char*>(points[i].payload.data());
        // The length goes along with the pointer, so a payload may hold zero bytes.
        p.length = static_cast<std::uint32_t>(points[i].payload.size());
        status = builder->add_point(&p);
    }
    if (status == SSGEO_OK)
        status = builder->build();
    builder->release();
    // Without a path the set is empty and the commit succeeds with nothing to do.
    if (status == SSGEO_OK && !files.commit(error))
        status = SSGEO_CREATE_ERROR;
    return status;
}

bool write_demo_qt_index(const std::string& path)
{
    std::vector<QtIndexPoint> points;
    for (int row = 0; row < 25; ++row) {
        // Row 2, column 3 gives "point 83" at x 3000, y 2000; the last point, 999, lies on the
        // area's corner at 39000, 24000.
        for (int col = 0; col < 40; ++col)
            points.push_back(QtIndexPoint{col * 1000, row * 1000, "point " + std::to_string(row * 40 + col)});
    }
    return write_qt_index(path, std::string(), SSRect{0, 0, 39000, 24000}, points) == SSGEO_OK;
}
