/*
 * Keeps the item array, the highlighted index and the listeners in step. An addition changes the
 * array and the highlight, then informs the platform view, then the listeners, and ends with
 * refresh(). Keys pass through handle_key and move_highlight, which picks a target row and hands
 * it to set_selection; that does nothing here, so a subclass has to move the highlight itself.
 * construct() has to run before items are used and before destruction, since both rely on the
 * array and the view it creates.
 */
#include "common/ui/controls/xr_listctrlbase.h"

#include "common/misc/xr_locale_dummy.h"
#include "common/os/xr_slicedwork.h"
#include "common/ui/controls/xr_listctrlimpl.h"

namespace {

// Items that go a slice at a time; those left when this goes, at once.
class LaterItems {
public:
    explicit LaterItems(std::unique_ptr<XrPtrArray<XrListItem*>> items) : m_items(std::move(items)) {}
    ~LaterItems()
    {
        while (free_some()) {
        }
    }
    LaterItems(const LaterItems&) = delete;
    LaterItems& operator=(const LaterItems&) = delete;

    // Frees some from the end; false once none are left.
    bool free_some()
    {
        // Taking items from the end leaves the others in place. With 1,000 items the first call
        // frees 512 and returns true, the second frees 488 and returns false.
        for (int i = 0; i < XrListCtrlBase::FREED_AT_ONCE && m_items->get_num_items() > 0; ++i) {
            const int last = m_items->get_num_items() - 1;
            const std::unique_ptr<XrListItem> item(m_items->get_item(last));
            m_items->remove_item(last);
        }
        return m_items->get_num_items() > 0;
    }

private:
    std::unique_ptr<XrPtrArray<XrListItem*>> m_items;
};

} // namespace

XrListCtrlBase::XrListCtrlBase() : m_listeners(8) {}

XrListItem* XrListCtrlBase::item_at(int index) const
{
    // The array asserts "index < num_items" and "index >= 0".
    return static_cast<XrListItem*>(*m_items->get_item_ptr(index));
}

XrListCtrlBase::~XrListCtrlBase()
{
    XR_ASSERT_MSG(m_impl, "impl");
    XR_ASSERT_MSG(m_items, "items");
    if (m_items->get_num_items() > FREED_AT_ONCE) {
        // Many items (a list of 100,000 favourites) go a slice at a time
        // once the list has gone, not all while its window closes.
        auto later = std::make_shared<LaterItems>(std::move(m_items));
        // The move leaves m_items null, and the shared pointer in the lambda keeps the items alive
        // after this control has gone; the deferred work doesn't refer to the control.
        xr_finish_later("list items", [later] { return later->free_some(); });
    } else {
        // Inside a destructor this virtual call runs the version of this class, not an override,
        // as the subclass part has already been destroyed.
        remove_all_items();
    }
    m_impl.reset();
    m_items.reset();
}

void XrListCtrlBase::construct()
{
    m_rtl = XrLocale::get_text_direction() == XrLocale::RightToLeft ? 1 : 0;
    m_items = std::make_unique<XrPtrArray<XrListItem*>>(8);
    m_impl = std::make_unique<XrListCtrlImplMaemo>(this);
    XR_ASSERT_MSG(m_impl, "impl");
}

void XrListCtrlBase::set_model(XrListModel* model)
{
    XR_ASSERT(model);
    m_impl->set_model(model);
}

void XrListCtrlBase::set_renderer(int column, XrListRenderer* renderer)
{
    XR_ASSERT(renderer);
    m_impl->set_renderer(column, renderer);
}

void XrListCtrlBase::set_column_title(int column, const XrString& title)
{
    m_impl->set_column_title(column, title);
}

void XrListCtrlBase::add_item(XrListItem* item)
{
    XR_ASSERT_MSG(m_items, "items");
    if (m_highlighted == -1 && m_items->get_num_items() == 0)
        m_highlighted = 0;
    m_items->append(item);
    m_impl->rows_changed(1, 1);
    // Counted after the append, so the first item is reported with 1, although its index is 0.
    const int count = m_items->get_num_items();
    notify([&](XrListCtrlListener* l) { l->item_added(item, count); });
    refresh();
}

void XrListCtrlBase::insert_item(XrListItem* item, int index)
{
    XR_ASSERT_MSG(m_items, "items");
    // An index equal to the count is allowed and puts the item at the end.
    XR_ASSERT(index >= 0 && index <= item_count());
    m_items->insert(item, index);
    // The highlight stays on its item: rows at or after the insertion move
    // down by one. The first item of an empty list becomes highlighted, as
    // with add_item.
    if (m_highlighted >= index)
        ++m_highlighted;
    else if (m_highlighted == -1 && m_items->get_num_items() == 1)
        m_highlighted = 0;
    m_impl->rows_changed(1, 1);
    notify([&](XrListCtrlListener* l) { l->item_added(item, index); });
    refresh();
}

void XrListCtrlBase::remove_item(int index)
{
    XR_ASSERT_MSG(m_items, "items");
    // Takes ownership before the array drops its pointer, so the item is still alive while the
    // listeners are told and is freed just before refresh().
    std::unique_ptr<XrListItem> item(item_at(index));
    m_items->remove_item(index);
    // Pulls back a highlight that now lies past the end: with three items and highlight 2, a
    // removal gives 1; removing the only item gives -1, meaning none.
    if (m_highlighted > m_items->get_num_items() - 1)
        m_highlighted = m_items->get_num_items() - 1;
    notify([&](XrListCtrlListener* l) { l->item_removed(item.get(), index); });
    item.reset();
    refresh();
}

void XrListCtrlBase::remove_all_items()
{
    XR_ASSERT_MSG(m_items, "items");
    for (int i = m_items->get_num_items() - 1; i >= 0; --i) {
        const std::unique_ptr<XrListItem> item(m_items->get_item(i));
        m_items->remove_item(i);
    }
    m_highlighted = -1;
    m_scroll = 0;
    refresh();
}

void XrListCtrlBase::select_active_item()
{
    XR_ASSERT_MSG(m_items, "items");
    if (m_highlighted < 0 || m_highlighted >= m_items->get_num_items())
        return;
    XrListItem* item = m_items->get_item(m_highlighted);
    // Copied so that each listener gets the same index even if an earlier one moves the highlight
    // during its call.
    const int index = m_highlighted;
    notify([&](XrListCtrlListener* l) { l->item_selected(*item, index); });
}

void XrListCtrlBase::set_selection(int) {}

int XrListCtrlBase::get_selection()
{
    // Answers -1 as long as construct() hasn't created the view.
    return m_impl != nullptr ? m_impl->get_selection() : -1;
}

bool XrListCtrlBase::handle_key(int key)
{
    if (item_count() == 0)
        return false;
    if (key == KEY_UP)
        return move_highlight(MOVE_UP);
    if (key == KEY_DOWN)
        return move_highlight(MOVE_DOWN);
    return false;
}

int XrListCtrlBase::item_count()
{
    XR_ASSERT_MSG(m_items, "items");
    return m_items->get_num_items();
}

void XrListCtrlBase::draw(XrDCHandleRec*) const {}

XrListItem* XrListCtrlBase::get_item_ptr(int index)
{
    XR_ASSERT_MSG(m_items, "items");
    return item_at(index);
}

void XrListCtrlBase::size_changed()
{
    if (m_highlighted != -1) {
        const int old = m_highlighted;
        // Cleared first so that an override of set_selection sees the old row as a new selection
        // instead of an unchanged one. The override has to set the highlight again; the base
        // version leaves it at -1.
        m_highlighted = -1;
        set_selection(old);
    }
}

bool XrListCtrlBase::handle_pointer_event(const XrPointerEvent& event)
{
    if (event.kind != XrPointerEvent::POINTER_DOWN)
        return false;
    const int row = hit_test(event.x, event.y);
    // A press outside the rows or on the row already selected is left unconsumed.
    if (row < 0 || row == get_selection())
        return false;
    set_selection(row);
    return true;
}

int XrListCtrlBase::hit_test(int, int) const
{
    return -1;
}

void XrListCtrlBase::add_listener(XrListCtrlListener* listener)
{
    XR_ASSERT(listener);
    m_listeners.append(listener);
}

void XrListCtrlBase::remove_listener(XrListCtrlListener* listener)
{
    for (int i = 0; i < m_listeners.get_num_items(); ++i) {
        if (m_listeners.get_item(i) == listener) {
            // Only the first match goes, so a listener added twice stays registered once.
            // Returning at once also keeps the loop from going on over shifted entries.
            m_listeners.remove_item(i);
            return;
        }
    }
    XR_ASSERT(false);
}

int XrListCtrlBase::next_item(int index)
{
    XR_ASSERT_MSG(m_items, "items");
    XR_ASSERT(item_count() > 0);
    XR_ASSERT(index >= 0 && index < item_count());
    if (index + 1 < item_count())
        return index + 1;
    // With three items, index 2 leads to 0 when wrapping is on and stays 2 when it is off.
    return m_wrap ? 0 : index;
}

int XrListCtrlBase::prev_item(int index)
{
    XR_ASSERT_MSG(m_items, "items");
    XR_ASSERT(item_count() > 0);
    XR_ASSERT(index >= 0 && index < item_count());
    if (index > 0)
        return index - 1;
    // The mirror case: with three items, index 0 leads to 2 with wrapping and stays 0 without.
    return m_wrap ? item_count() - 1 : index;
}

bool XrListCtrlBase::move_highlight(MoveDirection direction)
{
    XR_ASSERT_MSG(m_items, "items");
    const int count = item_count();
    if (count == 0)
        return false;
    int target;
    if (direction == MOVE_DOWN) {
        // With no highlight, down enters at the first row and up at the last; next_item and
        // prev_item would assert on -1.
        if (m_highlighted == -1) {
            set_selection(0);
            return true;
        }
        target = next_item(m_highlighted);
    } else {
        if (m_highlighted == -1) {
            set_selection(count - 1);
            return true;
        }
        target = prev_item(m_highlighted);
    }
    // The target equals the highlight at an end without wrapping, or in a list of one item. The
    // false result passes through handle_key, so the caller learns that the key moved nothing.
    if (target == m_highlighted)
        return false;
    set_selection(target);
    invalidate();
    return true;
}
