#include "common/ui/dialog/xr_builders.h"

#include "common/container/xr_defs.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

extern const unsigned char xr_ui_design[];
extern const unsigned xr_ui_design_size;

namespace {

// Objects of the design whose id begins with this prefix (adjustments, the
// toggle tool button's icon) belong to a window but have no name of their own.
constexpr const char unnamed_prefix[] = "__";

// The design id of a widget: GtkBuilder records it on the widgets it
// creates; a dialog's content box and action area, which it only looks up,
// carry it as their widget name (set in the design).
const char* design_id(GtkBuilder* builder, GtkWidget* widget)
{
    const char* id = gtk_buildable_get_name(GTK_BUILDABLE(widget));
    if (id == nullptr)
        id = gtk_widget_get_name(widget);
    return id != nullptr && gtk_builder_get_object(builder, id) == G_OBJECT(widget) ? id : nullptr;
}

// Stores the widget under its name; the widget also takes the name as its
// widget name, so that it can be told apart in style files and in tests.
void store_name(GtkWidget* window, GtkWidget* widget, const char* name)
{
    if (std::strncmp(name, unnamed_prefix, sizeof unnamed_prefix - 1) == 0)
        return;
    if (std::strcmp(gtk_widget_get_name(widget), name) != 0)
        gtk_widget_set_name(widget, name);
    bool own_part = GTK_IS_DIALOG(window) &&
                    (widget == GTK_DIALOG(window)->vbox || widget == GTK_DIALOG(window)->action_area);
    if (widget == window || own_part)
        g_object_set_data(G_OBJECT(window), name, widget);
    else
        g_object_set_data_full(G_OBJECT(window), name, g_object_ref(widget), g_object_unref);
}

// Stores the widget and, depth first, everything the design put inside it
// (a container's children, notebook tab labels, frame labels), skipping the
// internal parts of composite widgets that the design does not name.
void store_tree(GtkWidget* window, GtkBuilder* builder, GtkWidget* widget)
{
    const char* name = design_id(builder, widget);
    if (name == nullptr)
        return;
    store_name(window, widget, name);
    if (!GTK_IS_CONTAINER(widget))
        return;
    struct Walk {
        GtkWidget* window;
        GtkBuilder* builder;
    } walk{window, builder};
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            auto* w = static_cast<Walk*>(data);
            store_tree(w->window, w->builder, child);
        },
        &walk);
}

// The design's text, inflated from the compressed copy in the program for
// the window being built; empty if it cannot be inflated.
std::string design_text()
{
    std::string text;
    GZlibDecompressor* gunzip = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    const unsigned char* in = xr_ui_design;
    gsize left = xr_ui_design_size;
    // Inflated straight into the text, which grows as needed.
    gsize filled = 0;
    for (;;) {
        if (text.size() - filled < 16384)
            text.resize(filled + 65536);
        gsize read = 0, written = 0;
        const GConverterResult result =
            g_converter_convert(G_CONVERTER(gunzip), in, left, text.data() + filled, text.size() - filled,
                                G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
        if (result == G_CONVERTER_ERROR) {
            filled = 0;
            break;
        }
        in += read;
        left -= read;
        filled += written;
        if (result == G_CONVERTER_FINISHED)
            break;
    }
    text.resize(filled);
    g_object_unref(gunzip);
    return text;
}

// The value of the attribute name in the start tag tag, or empty.
std::string_view attribute(std::string_view tag, std::string_view name)
{
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const std::size_t quote = at + name.size() + 1;
        if (at == 0 || tag[at - 1] != ' ' || quote >= tag.size() || tag[quote - 1] != '=')
            continue;
        const std::size_t end = tag.find(tag[quote], quote + 1);
        if (end != std::string_view::npos)
            return tag.substr(quote + 1, end - quote - 1);
    }
    return {};
}

// The design reduced to the top-level objects named by ids and what every
// window needs (the declaration, requirements): an interface of a few
// kilobytes that GtkBuilder reads in a fraction of the time of the whole.
// Empty when the design cannot be read that way or an id is missing.
std::string design_part(const std::string& design, const std::vector<gchar*>& ids)
{
    std::string part;
    std::size_t found = 0;
    int depth = 0;
    std::size_t kept_from = std::string::npos; // start of a kept top-level element
    for (std::size_t pos = design.find('<'); pos != std::string::npos; pos = design.find('<', pos)) {
        if (design.compare(pos, 4, "<!--") == 0) {
            pos = design.find("-->", pos);
            if (pos == std::string::npos)
                return {};
            pos += 3;
            continue;
        }
        std::size_t end = pos + 1;
        for (char quote = 0; end < design.size() && (quote != 0 || design[end] != '>'); ++end) {
            if (design[end] == '"' || design[end] == '\'')
                quote = quote == 0 ? design[end] : (quote == design[end] ? 0 : quote);
        }
        if (end >= design.size() || design.compare(pos, 9, "<![CDATA[") == 0)
            return {};
        ++end;
        const std::string_view tag(design.data() + pos, end - pos);
        const bool closing = tag[1] == '/';
        const bool empty = tag[tag.size() - 2] == '/' || tag[1] == '?';
        if (closing) {
            if (--depth < 0)
                return {};
            if (depth == 0)
                part.append(tag); // </interface>
            else if (depth == 1 && kept_from != std::string::npos) {
                part.append(design, kept_from, end - kept_from).append("\n");
                kept_from = std::string::npos;
            }
        } else if (depth == 1 && kept_from == std::string::npos) {
            const std::string_view id = attribute(tag, "id");
            bool wanted = tag.starts_with("<requires");
            for (const gchar* name : ids)
                if (name != nullptr && !id.empty() && id == name) {
                    wanted = true;
                    ++found;
                }
            if (wanted && empty)
                part.append(tag).append("\n");
            else if (wanted)
                kept_from = pos;
        } else if (depth == 0) {
            part.append(tag).append("\n"); // the declaration, <interface>
        }
        if (!closing && !empty)
            ++depth;
        pos = end;
    }
    return depth == 0 && found == ids.size() - 1 ? part : std::string();
}

// Builds the top-level object named top of the design, with the further
// top-level objects it refers to (extra), and stores the names. The part of
// the design each window needs is kept after its first build.
GtkWidget* build(const char* top, std::initializer_list<const char*> extra = {})
{
    std::vector<gchar*> ids;
    ids.push_back(const_cast<gchar*>(top));
    for (const char* id : extra)
        ids.push_back(const_cast<gchar*>(id));
    ids.push_back(nullptr);

    static std::unordered_map<std::string, std::string> parts;
    std::string& design = parts[top];
    if (design.empty()) {
        std::string whole = design_text();
        design = design_part(whole, ids);
        if (design.empty())
            design = std::move(whole);
    }
    GtkBuilder* builder = gtk_builder_new();
    GError* error = nullptr;
    if (gtk_builder_add_objects_from_string(builder, design.data(), design.size(), ids.data(), &error) == 0) {
        std::fprintf(stderr, "window `%s' cannot be built: %s\n", top, error != nullptr ? error->message : "?");
        XR_ASSERT(false);
    }
    GObject* object = gtk_builder_get_object(builder, top);
    XR_ASSERT(object != nullptr && GTK_IS_WINDOW(object));
    GtkWidget* window = GTK_WIDGET(object);
    store_tree(window, builder, window);
    // The builder's own references go; the window is held by GTK's list of
    // top levels, every other object by its parent and the name table.
    g_object_unref(builder);
    return window;
}

} // namespace

GtkWidget* create_settings_dlg()
{
    return build("settings_dlg");
}

GtkWidget* create_debug_settings_dlg()
{
    return build("debug_settings_dlg", {"__heading_speed_adjustment", "__heading_num_samples_adjustment",
                                        "__uncertainty_scale_adjustment"});
}

GtkWidget* create_address_dlg()
{
    return build("address_dlg");
}

GtkWidget* create_filterselect_dialog()
{
    return build("filterselect_dialog");
}

GtkWidget* create_route_plan_dlg()
{
    return build("route_plan_dlg");
}

GtkWidget* create_favourites_dlg()
{
    return build("favourites_dlg");
}

GtkWidget* create_list_dlg()
{
    return build("list_dlg");
}

GtkWidget* create_update_dlg()
{
    return build("update_dlg");
}

GtkWidget* create_download_progress()
{
    return build("download_progress");
}

GtkWidget* create_loc_detail_dlg()
{
    return build("loc_detail_dlg");
}

GtkWidget* create_compass_dlg()
{
    return build("compass_dlg");
}

GtkWidget* create_about_dlg()
{
    return build("about_dlg");
}

GtkWidget* create_window1()
{
    return build("dummy_window", {"__toolbutton5_icon"});
}

GtkWidget* create_radial_menu_dlg()
{
    return build("radial_menu_dlg");
}

GtkWidget* create_wizard_dlg()
{
    return build("wizard_dlg");
}
