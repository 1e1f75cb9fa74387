// The favourites kept in "?:\mapdata\favourites.txt"; every operation reads
// the file anew. Each favourite is a labelled point (type 94) in a storage
// of its own inside the POI layer's storage. A change keeps every line of
// the file that holds no favourite as it is, and changes nothing in a file
// that cannot be read whole (with a note naming it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/corvanel_core/interfaces/xr_favouritesprovider.h"
#include "common/corvanel_core/impl/xr_providerutil.h"
#include "common/corvanel_core/interfaces/xr_mapprovider.h"

class XrMemoryGeomStorage;

class XrFavouritesProviderImpl : public XrFavouritesProvider, public XrMapListener {
public:
    static constexpr const TCHAR* file_path = L"?:\\mapdata\\favourites.txt";
    static constexpr int MAP_RECORD_TYPE = 94;

    // Listens to the registered map provider.
    explicit XrFavouritesProviderImpl(void* app);
    ~XrFavouritesProviderImpl() override;

    void get_favourites(XrArray<XrFavourite>& out) override;
    bool set_favourites(XrArray<XrFavourite>& list) override;
    bool add_favourite(const XrFavourite& favourite) override;
    bool remove_favourite(int favourite_id) override;
    bool remove_favourite_matching(int favourite_id, const std::function<bool(const XrFavourite&)>& is_it) override;
    bool has_favourite_named(const XrString& name) override;
    // Reads the file now and takes its lines as they are asked for.
    std::unique_ptr<XrFavouritesReader> read_favourites() override;
    XrString unreadable_file() const override { return unreadable_list; }
    XrString refused_file() const override { return refused; }

    // Adds the favourites' storage to the POI layer, gives every favourite a
    // uid (storing the file when one was missing) and fills the records.
    void map_initialized() override;
    void map_closing() override;

    // The application object that made the provider.
    void* get_app() const { return app; }

    // The favourites of the file's text lines.
    static void parse_lines(const std::vector<XrString>& lines, XrArray<XrFavourite>& out);
    // The favourite of one line (with that id); false when it holds none.
    static bool parse_line(const XrString& line, int id, XrFavourite& out);
    // The favourites of a file's bytes (path names it in the messages on
    // lines too long), as parse_lines reads its lines.
    static void parse_bytes(const XrString& path, const std::string& bytes, XrArray<XrFavourite>& out);
    // The favourite of a line of the bytes, as parse_line reads its text:
    // 1 when it holds one, 0 when it holds none, -1 when it is too long.
    static int parse_raw_line(const std::string& bytes, const xr_userfile::RawLine& line, int id, XrFavourite& out);
    // The line of the file for a favourite (UTF-8, without its end).
    static std::string line_of(const XrFavourite& f);
    // Marks the lines that hold a favourite (entry[i] for lines[i]), up to
    // the one with id stop_after, appending them to list when given; true
    // when that one was found.
    static bool favourite_lines(const std::string& bytes, const std::vector<xr_userfile::RawLine>& lines,
                                std::vector<bool>& entry, int stop_after, XrArray<XrFavourite>* list);

private:
    // The file's bytes for a change; false, with a note naming the file,
    // when it cannot be read whole.
    bool read_for_change(std::string& bytes);
    // Whether changed bytes can be written: false, with a note naming the
    // file, when they are more than is read of it.
    bool fits(const std::string& bytes);
    // How the map's records change with a change of the file.
    struct RecordStep {
        enum Kind { NONE, ADD_FIRST, REMOVE } kind = NONE;
        int id = 0;                 // REMOVE: the favourite's id
        const XrFavourite* added = nullptr; // ADD_FIRST
    };
    // Writes the file, changes the records (by the step when they follow
    // the file before the change, else rebuilt of the list or of the
    // bytes) and tells the listeners; false when it could not be written.
    bool store(const std::string& bytes, const XrArray<XrFavourite>* list, RecordStep step);
    void rebuild_records(const XrArray<XrFavourite>& list);
    // The record of a favourite with that id.
    bool record_of(const XrFavourite& f, int id, int& kind, XrByteArray& blob) const;
    // Whether the records are those of the favourites in these bytes.
    bool records_follow(const std::string& bytes) const;
    void remember_records(const std::string& bytes);
    // Whether a line of the file holds a favourite (parse_line succeeds),
    // read without making one.
    static bool holds_favourite(const XrString& line);
    // The same of a line of the bytes.
    static bool holds_favourite(const std::string& bytes, const xr_userfile::RawLine& line);

    // Removes the favourite at that position (asserted to be there) when
    // is_it is null or says it is the one meant.
    bool remove_at(int favourite_id, const std::function<bool(const XrFavourite&)>* is_it);

    // An empty buffer for the file's bytes: one an earlier operation left
    // (its memory kept) when no reader still holds it. 100,000 favourites
    // (7.7 MB) read into new memory cost a slow machine 50-100 ms of page
    // faults at each operation.
    std::shared_ptr<std::string> buffer();

    void* app;
    XrMemoryGeomStorage* favourites_storage = nullptr;
    XrString unreadable_list;
    XrString refused;
    // The file's bytes the records were made of: their size and digest.
    bool records_known = false;
    std::size_t records_size = 0;
    std::size_t records_digest = 0;
    std::vector<std::shared_ptr<std::string>> buffers; // at most max_buffers
    static constexpr std::size_t max_buffers = 3;
};
