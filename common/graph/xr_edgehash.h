// The settled edges of a route search with their predecessors: a main
// table of 5-byte slots for an edge and a predecessor of one tile-list
// entry, in up to five pages of which two stay in memory while the search
// runs (the older ones go to spill files), and a cross-tile table of 7-byte
// slots for every other pair. Memory is bounded by the capacities: a search
// that needs more fails its attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/container/xr_defs.h"
#include "common/container/xr_string.h"
#include "common/graph/xr_graphlayout.h"

class XrEdgeHash {
public:
    static constexpr int NOT_SETTLED = -2;
    static constexpr int MAX_PAGES = xr_graph::XrEdgeHashLimits::PAGES;
    // A page moves on once it holds more than its capacity less this.
    static constexpr std::uint32_t PAGE_MARGIN = xr_graph::XrEdgeHashLimits::PAGE_MARGIN;
    static constexpr int MAIN_SLOT = 5;
    static constexpr int CROSS_SLOT = 7;

    // Tables of finished hashes kept for the next ones (below).
    class Keeper;

    // capacity: slots of a main-table page; cross_capacity: slots of the
    // cross-tile table; spill_folder: where pages 0 to 2 are written ("h1",
    // "h2", "h3"; empty: no spilling, so a search stays within two pages);
    // keeper: where the tables come from and go back to (null: mapped anew).
    XrEdgeHash(std::uint32_t capacity, std::uint32_t cross_capacity, const XrString& spill_folder,
               Keeper* keeper = nullptr);
    // With an empty spill folder: make(data) names the folder when a page is
    // first spilled (empty: none), so that one is made only when needed.
    using FolderMaker = XrString (*)(void* data);
    void set_folder_maker(FolderMaker make, void* data)
    {
        folder_maker = make;
        folder_maker_data = data;
    }
    // Removes the spill files it wrote.
    ~XrEdgeHash();
    XrEdgeHash(const XrEdgeHash&) = delete;
    XrEdgeHash& operator=(const XrEdgeHash&) = delete;

    // False when the tables could not be made.
    bool is_valid() const { return valid; }

    // Settles an edge (handle without bit 11) travelled in direction with
    // its predecessor (bit 11 for direction 1, -1 for none). False when the
    // edge hash is full or a page could not be spilled.
    bool add(int handle, int direction, int pred);
    // The predecessor of the edge settled in that direction, or NOT_SETTLED;
    // only the pages in memory are seen (all after reload).
    int find(int handle, int direction) const;
    // Whether the edge is settled in either direction.
    bool find_any(int handle) const;
    // Reads the spilled pages back; false when one cannot be read.
    bool reload();

    std::uint32_t get_count() const { return count; }
    int get_page() const { return page; }
    // Entries of the cross-tile table.
    std::uint32_t get_cross_count() const { return cross_count; }
    // Bytes of the tables in memory now.
    std::size_t memory_bytes() const;

    // Slot of a key ((handle with bit 11 for direction 1) in a table of size
    // slots: ((key & 0xF7FF) * 8923 + (key >> 16) * 213522346) mod size.
    static std::uint32_t slot_of(std::uint32_t key, std::uint32_t size)
    {
        return ((key & 0xF7FFu) * 8923u + (key >> 16) * 213522346u) % size;
    }

private:
    // Tables larger than this (sized to a large map) are mapped zero pages,
    // so that a search pays only for the pages it touches; smaller ones are
    // mapped in whole.
    static constexpr std::size_t POPULATE_MAX = std::size_t{4} << 20;
    // A table's mapping, unmapped by a deleter that knows its size.
    struct Unmap {
        std::size_t size;
        void operator()(BYTE* p) const;
    };
    using Bytes = std::unique_ptr<BYTE[], Unmap>;
    // A table of n zero bytes: a kept one cleared, or a new mapping.
    Bytes zeroed(std::size_t n) const;

    struct Page {
        Bytes slots; // capacity * 5 bytes
        Bytes bits;  // the predecessors' main-level flags
        std::uint32_t entries = 0;
        bool spilled = false;
    };

    std::uint32_t bit_bytes() const { return (capacity >> 3) + (capacity & 7); }
    bool make_page(Page& p) const;
    // -1 when absent; the predecessor otherwise (any direction when any).
    int find_main(const Page& p, std::uint32_t key, bool any) const;
    int find_cross(std::uint32_t key, bool any) const;
    bool next_page();
    XrString spill_name(int index) const;

    std::uint32_t capacity;
    std::uint32_t cross_capacity;
    XrString spill_folder;
    Keeper* keeper;
    FolderMaker folder_maker = nullptr;
    void* folder_maker_data = nullptr;
    Page pages[MAX_PAGES];
    // Page index of each buffer set in memory (a spilled page's buffers
    // serve a later one).
    int page = 0;
    bool reloaded = false;
    Bytes cross;
    std::uint32_t cross_count = 0;
    std::uint32_t count = 0;
    int spill_files = 0; // h1 .. h<spill_files> written
    bool valid = false;
};

// Tables of finished edge hashes kept for the next ones, for a tool that
// runs a batch of searches: a kept table cleared costs less than a new
// mapping and its unmapping. The keeper outlives the hashes it serves.
class XrEdgeHash::Keeper {
public:
    Keeper() = default;
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;

private:
    friend class XrEdgeHash;
    // A hash has five tables; more are unmapped.
    static constexpr std::size_t MAX_KEPT = 8;
    std::vector<Bytes> tables;
};
