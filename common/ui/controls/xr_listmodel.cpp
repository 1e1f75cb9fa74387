/*
 * Keeps list rows in a GtkListStore and converts them between the caller's pointer arrays and
 * typed GTK cells. The constructor fixes the column types, and later conversions choose their case
 * by them. Adding a row creates it empty in the store and then fills its cells; the variadic forms
 * gather their arguments into an array for the array forms. Reading a row goes the other way and
 * hands out copies. A separate helper turns a view's selection into a row number.
 */
#include "common/ui/controls/xr_listmodel.h"

#include "common/container/xr_bytearray.h"
#include "common/misc/xr_path_resolver.h"
#include "common/misc/xr_text.h"
#include "common/misc/xr_utf8.h"

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file name in the system's form (UTF-8, or the Latin-1 name a file
// already has).
std::string file_name_of(const XrString& path)
{
    std::string out;
    if (!to_platform_path(path, true, out))
        out.clear();
    return out;
}

} // namespace

XrListModel::XrListModel(int columns, const ColumnType* types) : m_columns(columns), m_types(std::make_unique<ColumnType[]>(columns))
{
    std::vector<GType> gtypes(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
        m_types[i] = types[i];
        switch (types[i]) {
        case COLUMN_INT:
            gtypes[i] = G_TYPE_INT;
            break;
        case COLUMN_STRING:
            gtypes[i] = G_TYPE_STRING;
            break;
        case COLUMN_IMAGE:
            gtypes[i] = G_TYPE_OBJECT;
            break;
        default:
            XR_ASSERT(false);
        }
    }
    m_store = gtk_list_store_newv(columns, gtypes.data());
}

XrListModel::~XrListModel()
{
    g_object_unref(m_store);
}

// Reads m_columns - 1 further arguments, so each must be passed as a pointer, integers cast to
// void* too; too few arguments or a plain int is undefined behaviour. At least one column is
// needed, as values[0] is written without a test.
void XrListModel::append_row(void* first, ...)
{
    std::vector<void*> values(static_cast<std::size_t>(m_columns));
    values[0] = first;
    va_list args;
    va_start(args, first);
    for (std::size_t i = 1; i < values.size(); ++i)
        values[i] = va_arg(args, void*);
    va_end(args);
    append_row(values.data());
}

void XrListModel::append_row(void** values)
{
    GtkTreeIter iter;
    gtk_list_store_append(m_store, &iter);
    set_values(&iter, values);
}

void XrListModel::insert_row(int index, ...)
{
    std::vector<void*> values(static_cast<std::size_t>(m_columns));
    va_list args;
    va_start(args, index);
    for (void*& value : values)
        value = va_arg(args, void*);
    va_end(args);
    insert_row(index, values.data());
}

void XrListModel::insert_row(int index, void** values)
{
    GtkTreeIter iter;
    // An index past the end appends the row.
    gtk_list_store_insert(m_store, &iter, index);
    set_values(&iter, values);
}

void XrListModel::clear()
{
    gtk_list_store_clear(m_store);
}

void XrListModel::set_values(GtkTreeIter* iter, void** values)
{
    for (int i = 0; i < m_columns; ++i) {
        // A null leaves the cell at the store's default. An integer 0 arrives as null too, and an
        // int cell defaults to 0, so it still reads back as 0.
        if (values[i] == nullptr)
            continue;
        GValue value = G_VALUE_INIT;
        switch (m_types[i]) {
        case COLUMN_INT:
            g_value_init(&value, G_TYPE_INT);
            g_value_set_int(&value, static_cast<int>(reinterpret_cast<intptr_t>(values[i])));
            break;
        case COLUMN_STRING:
            g_value_init(&value, G_TYPE_STRING);
            g_value_set_string(&value, xr_utf8(*static_cast<const XrString*>(values[i])).c_str());
            break;
        case COLUMN_IMAGE: {
            g_value_init(&value, G_TYPE_OBJECT);
            const std::string file = file_name_of(XrPathResolver::resolve(*static_cast<const XrString*>(values[i])));
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
            // The value takes its own reference, so the loader's is dropped below. A failed load
            // stores a null object: the row stays, without a picture.
            g_value_set_object(&value, pixbuf);
            if (pixbuf != nullptr)
                g_object_unref(pixbuf);
            break;
        }
        default:
            XR_ASSERT_MSG(false, "false");
        }
        gtk_list_store_set_value(m_store, iter, i, &value);
        g_value_unset(&value);
    }
}

void** XrListModel::get_row(int index)
{
    GtkTreeIter iter;
    if (index < 0 || !gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(m_store), &iter, nullptr, index))
        return nullptr;
    // The caller takes the array and the strings in it.
    auto values = std::make_unique<void*[]>(static_cast<std::size_t>(m_columns));
    for (int i = 0; i < m_columns; ++i) {
        values[i] = nullptr;
        switch (m_types[i]) {
        case COLUMN_INT: {
            gint number = 0;
            gtk_tree_model_get(GTK_TREE_MODEL(m_store), &iter, i, &number, -1);
            // The number itself becomes the pointer value: 7 comes back as a pointer of value 7,
            // not to be followed or freed.
            values[i] = reinterpret_cast<void*>(static_cast<intptr_t>(number));
            break;
        }
        case COLUMN_STRING: {
            // GTK returns a copy of the text, freed after decoding. An unset cell yields a new
            // default XrString rather than null, so a string column has an object to delete in
            // each row.
            gchar* text = nullptr;
            gtk_tree_model_get(GTK_TREE_MODEL(m_store), &iter, i, &text, -1);
            auto out = std::make_unique<XrString>();
            if (text != nullptr)
                XrUTF8::decode_utf8(reinterpret_cast<const BYTE*>(text), static_cast<int>(strlen(text)), *out);
            g_free(text);
            values[i] = out.release();
            break;
        }
        case COLUMN_IMAGE:
            break;
        default:
            XR_ASSERT_MSG(false, "false");
        }
    }
    return values.release();
}

int xr_selected_row(GtkTreeView* view)
{
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &iter))
        return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    // In a flat list the path has one index, the row. The array belongs to the path, so it is read
    // before the path is freed.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}
