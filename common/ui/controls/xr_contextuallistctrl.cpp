/*
 * Mirrors the control's item list in the rows of a GTK tree view, so that row index and item index
 * are the same. Changes go to the base class list and to the view's store; without a view only the
 * list changes. The store holds two texts per row, while icons are fetched from the items as cells
 * are drawn. Selection changes in the view come back as the highlighted index. Binding happens in
 * set_native_control and is undone by disconnect, and weak pointers cover widgets that are
 * destroyed first.
 */
#include "common/ui/controls/xr_contextuallistctrl.h"

#include "common/container/xr_bytearray.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"
#include "common/os/xr_slicedwork.h"
#include "common/ui/controls/xr_listmodel.h"

#include <memory>
#include <string>

namespace {

// The caller frees the path.
GtkTreePath* path_of(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    return gtk_tree_path_new_from_string(text);
}

// A store's rows that go a slice at a time, with the view that shows them
// (out of its window): a view lets go of each row as it goes, where one
// that let go of 100,000 at once (its own tree of them) held the loop for
// 50 ms. Those left when this goes go with the store at once.
// Blocks every handler of the signal on the instance, whoever connected it.
void block_handlers(gpointer instance, const char* signal, GType type)
{
    const guint id = g_signal_lookup(signal, type);
    const auto unblocked = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    // The mask asks for unblocked handlers only, so each one found stops matching once it is
    // blocked, and the loop ends when none is left.
    while (const gulong handler = g_signal_handler_find(instance, unblocked, id, 0, nullptr, nullptr, nullptr))
        g_signal_handler_block(instance, handler);
}

// Holds its own reference to the store and to the view, so both outlive the window they came from.
// Copying is ruled out because the destructor gives those references back.
class LaterRows {
public:
    LaterRows(GtkListStore* rows, GtkWidget* view)
        : m_rows(GTK_LIST_STORE(g_object_ref(rows))), m_view(GTK_WIDGET(g_object_ref(view)))
    {
        // Nothing that the window tied to the view hears of the rows going.
        block_handlers(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), "changed", GTK_TYPE_TREE_SELECTION);
        for (const char* signal : {"row-activated", "cursor-changed"})
            block_handlers(view, signal, GTK_TYPE_TREE_VIEW);
    }
    ~LaterRows()
    {
        // Detaching the model first spares the view from following the remaining rows. The
        // references go last, since the calls before them still use the view.
        gtk_tree_view_set_model(GTK_TREE_VIEW(m_view), nullptr);
        gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        g_object_unref(m_rows);
    }
    LaterRows(const LaterRows&) = delete;
    LaterRows& operator=(const LaterRows&) = delete;

    // Removes some from the front; false once none are left.
    bool remove_some()
    {
        GtkTreeIter first;
        for (int i = 0; i < XrListCtrlBase::FREED_AT_ONCE; ++i) {
            // A slice that takes the very last row still returns true; the next call finds the
            // store empty and returns false.
            if (!gtk_tree_model_get_iter_first(GTK_TREE_MODEL(m_rows), &first))
                return false;
            gtk_list_store_remove(m_rows, &first);
        }
        return true;
    }

private:
    GtkListStore* m_rows;
    GtkWidget* m_view;
};

} // namespace

XrContextualListCtrlBase::~XrContextualListCtrlBase()
{
    // The idle callback holds a plain pointer to this control and would otherwise run after it is
    // gone.
    if (m_redraw_source != 0)
        g_source_remove(m_redraw_source);
    disconnect();
}

// Cuts the ties between the control and its widgets without destroying them; the rows stay with
// the view. Calling it again does nothing, because the pointers are null by then.
void XrContextualListCtrlBase::disconnect()
{
    if (m_view != nullptr) {
        // Matching on the data pointer removes the handlers connected with this control and leaves
        // those of others in place.
        g_signal_handlers_disconnect_matched(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_view)), G_SIGNAL_MATCH_DATA, 0,
                                             0, nullptr, nullptr, this);
        // The icon function refers to this control: the view (which may
        // outlive it inside its window) forgets it.
        GtkTreeViewColumn* first = gtk_tree_view_get_column(GTK_TREE_VIEW(m_view), 0);
        if (first != nullptr) {
            // The icon renderer was packed first, so it heads the list. Only the list itself is
            // freed; the renderers belong to the column.
            GList* cells = gtk_tree_view_column_get_cell_renderers(first);
            if (cells != nullptr)
                gtk_tree_view_column_set_cell_data_func(first, GTK_CELL_RENDERER(cells->data), nullptr, nullptr,
                                                        nullptr);
            g_list_free(cells);
        }
        // Has to happen while m_view still holds the address: GTK would otherwise write to this
        // member when the view dies, perhaps after the control.
        g_object_remove_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
    }
    for (GtkWidget** button : {&m_page_up, &m_page_down}) {
        if (*button != nullptr) {
            g_signal_handlers_disconnect_matched(*button, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
            g_object_remove_weak_pointer(G_OBJECT(*button), reinterpret_cast<gpointer*>(button));
            *button = nullptr;
        }
    }
    m_view = nullptr;
}

// Takes a pointer to an XrContextualListWidgets, which must not be null, though each widget in it
// may be. An earlier binding is undone first. The columns are then rebuilt, the store is filled
// from the items and attached, and the signals are connected last.
void XrContextualListCtrlBase::set_native_control(void* native)
{
    XR_ASSERT(native);
    disconnect();
    const auto* widgets = static_cast<const XrContextualListWidgets*>(native);
    m_view = widgets->tree_view;
    m_page_up = widgets->page_up;
    m_page_down = widgets->page_down;
    if (m_view != nullptr) {
        // The pointers clear themselves when the window goes first.
        g_object_add_weak_pointer(G_OBJECT(m_view), reinterpret_cast<gpointer*>(&m_view));
        // Column 0 is the item's text and column 1 its detail text.
        GtkListStore* rows = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
        GtkTreeView* view = GTK_TREE_VIEW(m_view);
        // Removing column 0 moves the next one into its place, so this runs until none is left. A
        // view bound a second time would otherwise show its columns twice.
        while (GtkTreeViewColumn* old = gtk_tree_view_get_column(view, 0))
            gtk_tree_view_remove_column(view, old);

        GtkTreeViewColumn* first = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(first, "");
        gtk_tree_view_column_set_sizing(first, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
        GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(first, icon, FALSE);
        // The control is passed as a plain pointer, which is why disconnect has to clear this
        // function.
        gtk_tree_view_column_set_cell_data_func(first, icon, &icon_cell, this, nullptr);
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(text), 2);
        gtk_tree_view_column_pack_start(first, text, TRUE);
        gtk_tree_view_column_add_attribute(first, text, "text", 0);
        gtk_tree_view_append_column(view, first);

        GtkTreeViewColumn* second = gtk_tree_view_column_new();
        gtk_tree_view_column_set_title(second, "");
        gtk_tree_view_column_set_sizing(second, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
        GtkCellRenderer* detail = gtk_cell_renderer_text_new();
        gtk_cell_renderer_text_set_fixed_height_from_font(GTK_CELL_RENDERER_TEXT(detail), 2);
        gtk_tree_view_column_pack_start(second, detail, TRUE);
        gtk_tree_view_column_add_attribute(second, detail, "text", 1);
        gtk_tree_view_append_column(view, second);
        // Fixed height mode requires every column to have fixed sizing, so both are changed before
        // it is switched on. The detail column is hidden in this layout, although its text is
        // still stored.
        if (m_uniform_rows) {
            // Fixed columns, the first taking the view's width: the view
            // measures its first row only.
            gtk_tree_view_column_set_sizing(first, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(first, 1);
            gtk_tree_view_column_set_expand(first, TRUE);
            g_object_set(text, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
            gtk_tree_view_column_set_sizing(second, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_visible(second, FALSE);
            gtk_tree_view_set_fixed_height_mode(view, TRUE);
        }

        // Items added before the view was bound get their rows now.
        for (int i = 0; i < own_count(); ++i) {
            GtkTreeIter iter;
            gtk_list_store_append(rows, &iter);
            set_row(rows, &iter, i);
        }
        gtk_tree_view_set_model(view, GTK_TREE_MODEL(rows));
        // The view keeps its own reference; giving up this one leaves the store to live as long as
        // the view uses it.
        g_object_unref(rows);
        // Connected after the model is set, so attaching it cannot change the highlight.
        g_signal_connect(gtk_tree_view_get_selection(view), "changed", G_CALLBACK(&selection_changed), this);
    }
    for (GtkWidget** button : {&m_page_up, &m_page_down}) {
        if (*button != nullptr) {
            g_object_add_weak_pointer(G_OBJECT(*button), reinterpret_cast<gpointer*>(button));
            g_signal_connect(*button, "clicked", G_CALLBACK(&paging_clicked), this);
        }
    }
}

// Null while no view is bound, which callers take to mean that there are no rows to update. A
// bound view must have a model.
GtkListStore* XrContextualListCtrlBase::store() const
{
    if (m_view == nullptr)
        return nullptr;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(m_view));
    XR_ASSERT_MSG(model, "store");
    return GTK_LIST_STORE(model);
}

void XrContextualListCtrlBase::set_row(GtkListStore* rows, GtkTreeIter* iter, int index)
{
    const XrSimpleListItemBase& item = get_item(index);
    // No second text: no copy of an empty one (a list may have 100,000 rows).
    const XrString detail = item.get_detail_text();
    // The store copies both strings, so the temporary UTF-8 texts need to last only for this call.
    // The -1 ends the list of columns.
    gtk_list_store_set(rows, iter, 0, xr_utf8(item.get_text()).c_str(), 1,
                       detail.is_empty() ? nullptr : xr_utf8(detail).c_str(), -1);
}

void XrContextualListCtrlBase::add_item(XrListItem* item)
{
    // The list comes first because set_row reads the text back through get_item; the new item is
    // then the last one.
    XrListCtrlBase::add_item(item);
    if (GtkListStore* rows = store()) {
        GtkTreeIter iter;
        gtk_list_store_append(rows, &iter);
        set_row(rows, &iter, own_count() - 1);
    }
}

void XrContextualListCtrlBase::insert_item(XrListItem* item, int index)
{
    // Same order as in add_item: set_row needs the item at its index already.
    XrListCtrlBase::insert_item(item, index);
    if (GtkListStore* rows = store()) {
        GtkTreeIter iter;
        gtk_list_store_insert(rows, &iter, index);
        set_row(rows, &iter, index);
    }
}

void XrContextualListCtrlBase::remove_item(int index)
{
    // The item goes before its row, so for a moment the store has one row more than the list. The
    // handlers that look up items by row therefore check the index against own_count.
    XrListCtrlBase::remove_item(index);
    GtkListStore* rows = store();
    if (rows == nullptr)
        return;
    GtkTreePath* path = path_of(index);
    GtkTreeIter iter;
    if (gtk_tree_model_get_iter(GTK_TREE_MODEL(rows), &iter, path))
        gtk_list_store_remove(rows, &iter);
    gtk_tree_path_free(path);
}

void XrContextualListCtrlBase::remove_all_items()
{
    // Here the rows go first, so a handler that runs during the clearing still finds items behind
    // the rows that remain.
    if (GtkListStore* rows = store())
        gtk_list_store_clear(rows);
    XrListCtrlBase::remove_all_items();
}

// Unbinds the control and leaves its items alone. Up to FREED_AT_ONCE items, the rows simply stay
// with the view; a longer list hands store and view to a LaterRows that removes them in slices.
void XrContextualListCtrlBase::release_rows_later()
{
    GtkListStore* rows = store();
    if (rows == nullptr)
        return;
    if (own_count() > FREED_AT_ONCE) {
        // The view leaves its window (which goes now) and keeps its rows
        // until the last has gone.
        auto later = std::make_shared<LaterRows>(rows, m_view);
        // Kept in a local because disconnect sets m_view to null. Taking the view out of its
        // parent drops the parent's reference, so LaterRows must already hold its own.
        GtkWidget* view = m_view;
        disconnect();
        if (GtkWidget* parent = gtk_widget_get_parent(view))
            gtk_container_remove(GTK_CONTAINER(parent), view);
        // The callback shares ownership of the LaterRows, so store and view last at least as long
        // as the callback does.
        xr_finish_later("list rows", [later] { return later->remove_some(); });
        return;
    }
    disconnect();
}

void XrContextualListCtrlBase::refresh_item(int index)
{
    GtkListStore* rows = store();
    GtkTreeIter iter;
    // An index out of range is ignored, as is a list without a view.
    if (rows == nullptr || index < 0 || index >= own_count() ||
        !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows), &iter, nullptr, index))
        return;
    set_row(rows, &iter, index);
    // The icon is drawn by a cell function: the row is drawn again.
    queue_redraw();
}

// Exchanges the two rows as they stand without reading the items again, so rows and items agree
// only if the item list swaps the same two indexes.
void XrContextualListCtrlBase::items_swapped(int index1, int index2)
{
    GtkListStore* rows = store();
    if (rows == nullptr)
        return;
    GtkTreeIter a, b;
    if (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows), &a, nullptr, index1) &&
        gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(rows), &b, nullptr, index2))
        gtk_list_store_swap(rows, &a, &b);
}

void XrContextualListCtrlBase::set_selection(int index)
{
    // The highlight follows, so that an unbound list keeps its selection.
    if (index >= 0 && index < own_count())
        set_highlighted(index);
    if (m_view == nullptr)
        return;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(m_view));
    GtkTreePath* path = path_of(index);
    GtkTreeIter iter;
    // Looking up the path also tells whether the row exists; otherwise the view keeps its
    // selection.
    if (index >= 0 && model != nullptr && gtk_tree_model_get_iter(model, &iter, path)) {
        // The selection signal this may raise ends in selection_changed, which sets the same
        // highlight once more.
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(m_view), path, nullptr, FALSE);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(m_view)), path);
    }
    gtk_tree_path_free(path);
}

// Counts the rows of the store by walking through them, so the time grows with the list. Without a
// view the result is 0, even if the control has items.
int XrContextualListCtrlBase::item_count()
{
    GtkListStore* rows = store();
    if (rows == nullptr)
        return 0;
    int count = 0;
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(rows), &iter); more;
         more = gtk_tree_model_iter_next(GTK_TREE_MODEL(rows), &iter))
        ++count;
    return count;
}

// With a view its selection decides; the highlight stands in only while none is bound.
int XrContextualListCtrlBase::get_selected_index() const
{
    if (m_view == nullptr)
        return get_highlighted();
    return xr_selected_row(GTK_TREE_VIEW(m_view));
}

// Moves the selection by a number of rows and stops at either end: with 10 rows and row 8
// selected, page(5) aims at 13 and selects 9. With no rows the target becomes -1 and nothing is
// selected, which also covers a control without a view.
void XrContextualListCtrlBase::page(int rows)
{
    const int count = item_count();
    int target = get_selected_index() + rows;
    if (target < 0)
        target = 0;
    if (target >= count)
        target = count - 1;
    if (target >= 0)
        set_selection(target);
}

void XrContextualListCtrlBase::paging_clicked(GtkButton* button, gpointer control)
{
    auto* self = static_cast<XrContextualListCtrlBase*>(control);
    // One handler serves both buttons; whatever is not the page-up button pages down.
    self->page(GTK_WIDGET(button) == self->m_page_up ? -PAGE_ROWS : PAGE_ROWS);
}

void XrContextualListCtrlBase::selection_changed(GtkTreeSelection*, gpointer control)
{
    // The highlight follows the view's selection, whoever made it.
    auto* self = static_cast<XrContextualListCtrlBase*>(control);
    const int index = self->get_selected_index();
    // An empty selection leaves the last highlight as it is.
    if (index >= 0 && index < self->own_count())
        self->set_highlighted(index);
}

// Several requests before the next idle moment lead to one redraw, since a non-zero source
// identifier means that one is already waiting.
void XrContextualListCtrlBase::queue_redraw()
{
    if (m_redraw_source == 0)
        m_redraw_source = g_idle_add(&redraw_idle, this);
}

gboolean XrContextualListCtrlBase::redraw_idle(gpointer control)
{
    auto* self = static_cast<XrContextualListCtrlBase*>(control);
    // Returning FALSE ends the source, so its identifier is cleared here; the destructor would
    // otherwise try to remove a source that no longer exists.
    self->m_redraw_source = 0;
    if (self->m_view != nullptr)
        gtk_widget_queue_draw(self->m_view);
    return FALSE;
}

// GTK calls this whenever it needs the icon cell of a row. The store has no nested rows, so the
// first number of the path is the item index.
void XrContextualListCtrlBase::icon_cell(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model,
                                         GtkTreeIter* iter, gpointer control)
{
    auto* self = static_cast<XrContextualListCtrlBase*>(control);
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    const int index = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    GdkPixbuf* pixbuf = nullptr;
    // The store can briefly have more rows than the list has items, as in remove_item; such a row
    // gets no icon.
    if (index >= 0 && index < self->own_count())
        pixbuf = self->icon_pixbuf_of(self->get_item(index));
    // A row without icon shows none (not the previous row's).
    g_object_set(cell, "pixbuf", pixbuf, nullptr);
}
