// The user's favourite places, kept in the map folder's
// "?:\mapdata\favourites.txt" and shown on the map. Registered as
// "XrFavouritesProvider"; listeners are told after every change.
#pragma once

#include <functional>
#include <memory>

#include "common/base/xr_singleton.h"
#include "common/container/xr_array.h"
#include "common/corvanel_core/interfaces/xr_mappoint.h"

class XrFavouritesListener {
public:
    virtual ~XrFavouritesListener() = default;
    virtual void favourites_changed() = 0;
};

// The stored favourites one at a time, in file order, from the file as it
// was when the reader was made.
class XrFavouritesReader {
public:
    virtual ~XrFavouritesReader() = default;
    // The next favourite (its id its position); false after the last.
    virtual bool next(XrFavourite& out) = 0;
    // A favourite next() gave already, again; false for one it did not.
    virtual bool at(int id, XrFavourite& out) = 0;
};

class XrFavouritesProvider : public XrSingleton, public XrObservable<XrFavouritesListener> {
public:
    ~XrFavouritesProvider() override = default;

    // A reader of the stored favourites, for a list made a few rows at a
    // time; unreadable_file() names a file that cannot be read whole (the
    // reader then gives none).
    virtual std::unique_ptr<XrFavouritesReader> read_favourites()
    {
        // Read whole here; a provider of many reads them as they are asked.
        struct Whole : XrFavouritesReader {
            XrArray<XrFavourite> all{8};
            int given = 0;
            bool next(XrFavourite& out) override
            {
                if (given >= all.get_num_items())
                    return false;
                out = *all.get_item_ptr(given++);
                return true;
            }
            bool at(int id, XrFavourite& out) override
            {
                if (id < 0 || id >= given)
                    return false;
                out = *all.get_item_ptr(id);
                return true;
            }
        };
        auto reader = std::make_unique<Whole>();
        get_favourites(reader->all);
        return reader;
    }

    // Empties out and appends the stored favourites in file order.
    virtual void get_favourites(XrArray<XrFavourite>& out) = 0;
    // Replaces the stored list (favourites without a uid get one, in the
    // caller's list too); false, with nothing changed, when the file cannot
    // be written or a name cannot be stored.
    virtual bool set_favourites(XrArray<XrFavourite>& list) = 0;
    // Puts a new favourite first.
    virtual bool add_favourite(const XrFavourite& favourite) = 0;
    // favourite_id: a position in the stored list.
    virtual bool remove_favourite(int favourite_id) = 0;
    // Removes the stored favourite at that position when is_it says it is
    // the one meant (the file may have changed since it was read); false
    // with nothing changed when it is not, or when it cannot be removed.
    virtual bool remove_favourite_matching(int favourite_id, const std::function<bool(const XrFavourite&)>& is_it)
    {
        XrArray<XrFavourite> all(8);
        get_favourites(all);
        if (favourite_id < 0 || favourite_id >= all.get_num_items() || !is_it(*all.get_item_ptr(favourite_id)))
            return false;
        return remove_favourite(favourite_id);
    }
    // Whether a stored favourite has exactly that name; false too when the
    // file cannot be read whole.
    virtual bool has_favourite_named(const XrString& name)
    {
        XrArray<XrFavourite> all(8);
        get_favourites(all);
        for (int i = 0; i < all.get_num_items(); ++i)
            if (all.get_item_ptr(i)->get_name() == name)
                return true;
        return false;
    }
    // The file (as a person reads its name) that the last get_favourites
    // could not read whole (it gave no favourites); empty when it read it or
    // found none.
    virtual XrString unreadable_file() const { return XrString(); }
    // The file named in the note of the last change refused for it (it
    // cannot be read whole, or the change would take it past the size that
    // is read of it); empty when the last change was not refused so.
    virtual XrString refused_file() const { return XrString(); }
};
