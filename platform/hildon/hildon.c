/* The application-framework stand-in: see hildon.h. */
#include "platform/hildon/hildon.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

/* --- Windows ------------------------------------------------------------- */

G_DEFINE_TYPE(HildonWindow, hildon_window, GTK_TYPE_WINDOW)

/* The toolbar box is an internal child placed above the window's one
 * ordinary child (the content). */

static void hildon_window_forall(GtkContainer* container, gboolean include_internals, GtkCallback callback,
                                 gpointer data)
{
    /* The parent visits the content. The toolbar box is added only when internals are asked for,
       so gtk_container_foreach and gtk_container_get_children do not show it to callers. The box
       is tested because destroy clears it. */
    HildonWindow* self = HILDON_WINDOW(container);
    GTK_CONTAINER_CLASS(hildon_window_parent_class)->forall(container, include_internals, callback, data);
    if (include_internals && self->vbox != NULL)
        callback(self->vbox, data);
}

/* Adds the toolbars to the parent's request: the heights add up and the wider of the two sets the
   width. A content of 400 by 200 with toolbars of 500 by 50 asks for 500 by 250. */
static void hildon_window_size_request(GtkWidget* widget, GtkRequisition* requisition)
{
    HildonWindow* self = HILDON_WINDOW(widget);
    GTK_WIDGET_CLASS(hildon_window_parent_class)->size_request(widget, requisition);
    if (self->vbox != NULL && GTK_WIDGET_VISIBLE(self->vbox)) {
        GtkRequisition box;
        gtk_widget_size_request(self->vbox, &box);
        requisition->height += box.height;
        if (box.width > requisition->width)
            requisition->width = box.width;
    }
}

/* The parent goes first and records the window's own size; its placing of the child is then
   replaced by what the toolbars leave. With a height of 400 and toolbars of 60, the box gets y 340
   and height 60, and the content gets the 340 above it. */
static void hildon_window_size_allocate(GtkWidget* widget, GtkAllocation* allocation)
{
    HildonWindow* self = HILDON_WINDOW(widget);
    GtkWidget* child = GTK_BIN(widget)->child;
    GtkAllocation box = {0, 0, allocation->width, 0};
    GTK_WIDGET_CLASS(hildon_window_parent_class)->size_allocate(widget, allocation);
    if (self->vbox != NULL && GTK_WIDGET_VISIBLE(self->vbox)) {
        GtkRequisition req;
        /* Reads the size found by the last size request, so the box must have been asked before;
           hildon_window_size_request does that under the same visibility test. */
        gtk_widget_get_child_requisition(self->vbox, &req);
        /* Toolbars taller than the window are cut to its height. The content then has 0 left and
           is given 1 by the lower limit below. */
        box.height = req.height < allocation->height ? req.height : allocation->height;
        /* The toolbars stand under the content, at the window's foot. */
        box.y = allocation->height - box.height;
        gtk_widget_size_allocate(self->vbox, &box);
    }
    if (child != NULL && GTK_WIDGET_VISIBLE(child)) {
        GtkAllocation c = {0, 0, allocation->width, allocation->height - box.height};
        if (c.height < 1)
            c.height = 1;
        gtk_widget_size_allocate(child, &c);
    }
}

/* The toolbars are an internal child: the container's expose reaches only
 * the window's own child, so they are exposed here. */
static gboolean hildon_window_expose(GtkWidget* widget, GdkEventExpose* event)
{
    HildonWindow* self = HILDON_WINDOW(widget);
    gboolean handled = GTK_WIDGET_CLASS(hildon_window_parent_class)->expose_event(widget, event);
    /* Propagation reaches widgets that draw on the window's own GDK window; items with a GDK
       window of their own get their expose events separately. */
    if (self->vbox != NULL && GTK_WIDGET_DRAWABLE(self->vbox))
        gtk_container_propagate_expose(GTK_CONTAINER(widget), self->vbox, event);
    return handled;
}

/* The toolbars are mapped with the window (its own map reaches only its child). */
static void hildon_window_map(GtkWidget* widget)
{
    HildonWindow* self = HILDON_WINDOW(widget);
    /* The box is mapped before the parent's map puts the window on the screen, so the toolbars
       appear together with it. */
    if (self->vbox != NULL && GTK_WIDGET_VISIBLE(self->vbox) && !GTK_WIDGET_MAPPED(self->vbox))
        gtk_widget_map(self->vbox);
    GTK_WIDGET_CLASS(hildon_window_parent_class)->map(widget);
}

static void hildon_window_show_all(GtkWidget* widget)
{
    HildonWindow* self = HILDON_WINDOW(widget);
    /* GTK's container walks its children with foreach here, which leaves internal ones out, so the
       toolbars need a call of their own. */
    if (self->vbox != NULL)
        gtk_widget_show_all(self->vbox);
    GTK_WIDGET_CLASS(hildon_window_parent_class)->show_all(widget);
}

/* GTK can run destroy more than once on one object, so the menu and the box are cleared as their
   references are dropped and a second pass finds nothing to release. */
static void hildon_window_destroy(GtkObject* object)
{
    HildonWindow* self = HILDON_WINDOW(object);
    if (self->menu != NULL) {
        g_object_unref(self->menu);
        self->menu = NULL;
    }
    if (self->vbox != NULL) {
        /* The field is cleared before the unparent, so that forall or a size request reached from
           it no longer sees a box that is going away. The unparent gives back the reference taken
           in hildon_window_init. */
        GtkWidget* box = self->vbox;
        self->vbox = NULL;
        gtk_widget_unparent(box);
    }
    /* A window that was never added is accepted, as the removal returns when it finds no entry. If
       this was the first window, the title area goes over to the next one. */
    hildon_program_remove_window(hildon_program_get_instance(), self);
    GTK_OBJECT_CLASS(hildon_window_parent_class)->destroy(object);
}

/* Each override calls the parent's version as well, so the content keeps the usual GtkWindow
   handling and only the toolbar box is dealt with here. */
static void hildon_window_class_init(HildonWindowClass* klass)
{
    GTK_CONTAINER_CLASS(klass)->forall = hildon_window_forall;
    GTK_WIDGET_CLASS(klass)->size_request = hildon_window_size_request;
    GTK_WIDGET_CLASS(klass)->size_allocate = hildon_window_size_allocate;
    GTK_WIDGET_CLASS(klass)->show_all = hildon_window_show_all;
    GTK_WIDGET_CLASS(klass)->expose_event = hildon_window_expose;
    GTK_WIDGET_CLASS(klass)->map = hildon_window_map;
    GTK_OBJECT_CLASS(klass)->destroy = hildon_window_destroy;
}

static void hildon_window_init(HildonWindow* self)
{
    self->menu = NULL;
    self->vbox = gtk_vbox_new(FALSE, 0);
    /* Set as a parent and not added with gtk_container_add, which would make the box the window's
       one child and leave no place for the content. This takes over the floating reference of the
       new box. */
    gtk_widget_set_parent(self->vbox, GTK_WIDGET(self));
    gtk_widget_show(self->vbox);
}

GtkWidget* hildon_window_new(void)
{
    return GTK_WIDGET(g_object_new(HILDON_TYPE_WINDOW, NULL));
}

/* The toolbar must not have a parent yet. It is not shown here, so a hidden one takes no room
   until the caller shows it. */
void hildon_window_add_toolbar(HildonWindow* window, GtkToolbar* toolbar)
{
    g_return_if_fail(HILDON_IS_WINDOW(window) && toolbar != NULL && window->vbox != NULL);
    gtk_box_pack_start(GTK_BOX(window->vbox), GTK_WIDGET(toolbar), FALSE, FALSE, 0);
    /* For a window already on the screen: its map handler has run and would not bring up a box
       that is still unmapped. */
    if (GTK_WIDGET_MAPPED(window) && GTK_WIDGET_VISIBLE(window->vbox) && !GTK_WIDGET_MAPPED(window->vbox))
        gtk_widget_map(window->vbox);
    gtk_widget_queue_resize(GTK_WIDGET(window));
}

void hildon_window_remove_toolbar(HildonWindow* window, GtkToolbar* toolbar)
{
    g_return_if_fail(HILDON_IS_WINDOW(window) && toolbar != NULL && window->vbox != NULL);
    /* A toolbar that is not in this window is left alone. Removing drops the box's reference, so a
       caller that wants to use the toolbar again must hold one of its own. */
    if (gtk_widget_get_parent(GTK_WIDGET(toolbar)) == window->vbox) {
        gtk_container_remove(GTK_CONTAINER(window->vbox), GTK_WIDGET(toolbar));
        gtk_widget_queue_resize(GTK_WIDGET(window));
    }
}

void hildon_window_set_menu(HildonWindow* window, GtkMenu* menu)
{
    g_return_if_fail(HILDON_IS_WINDOW(window));
    /* The new menu is referenced before the old one is released, so setting the same menu twice
       does not free it in between. Sinking takes over the floating reference of a fresh menu; NULL
       leaves the window without one. */
    if (menu != NULL)
        g_object_ref_sink(menu);
    if (window->menu != NULL)
        g_object_unref(window->menu);
    window->menu = menu;
}

/* The result is borrowed, and NULL means the window has no menu of its own. The fallback to the
   common menu is in hildon_program_get_menu_for. */
GtkMenu* hildon_window_get_menu(HildonWindow* window)
{
    g_return_val_if_fail(HILDON_IS_WINDOW(window), NULL);
    return window->menu;
}

GtkWidget* hildon_window_get_content(HildonWindow* window)
{
    g_return_val_if_fail(HILDON_IS_WINDOW(window), NULL);
    return GTK_BIN(window)->child;
}

/* --- Program ------------------------------------------------------------- */

struct _HildonProgram {
    GObject parent; /* for the property "is-topmost" (below) */
    /* Kept in the order of adding; the first one names the title area. The list holds no
       references: a window takes itself out when it is destroyed. */
    GList* windows;
    /* Holds a reference or is NULL; serves the windows that have no menu of their own. */
    GtkMenu* common_menu;
    gboolean is_topmost;
    guint topmost_source;     /* pending look at the windows' focus */
    gboolean can_hibernate;
    GtkWidget* title_area;    /* the desktop's panels (below), made once */
    GtkWidget* title_label;
    GtkWidget* task_navigator;
};

static void panels_ensure(HildonProgram* program);
static void title_area_update(HildonProgram* program);
static void window_title_changed(GObject* window, GParamSpec* pspec, gpointer data);

/* Made on first use and kept from then on, because the emission hooks and signal handlers hold its
   bare address without a reference. The test is not locked, so calls belong on the GTK thread. */
HildonProgram* hildon_program_get_instance(void)
{
    static HildonProgram* program = NULL;
    if (program == NULL)
        program = g_object_new(HILDON_TYPE_PROGRAM, NULL);
    return program;
}

void hildon_program_add_window(HildonProgram* program, HildonWindow* window)
{
    g_return_if_fail(program != NULL && HILDON_IS_WINDOW(window));
    /* Adding a window again neither lists it twice nor connects a second title handler, so one
       removal is enough to undo it. */
    if (g_list_find(program->windows, window) == NULL) {
        program->windows = g_list_append(program->windows, window);
        g_signal_connect(window, "notify::title", G_CALLBACK(window_title_changed), program);
    }
    /* The panels come first: they create the label that title_area_update fills, and it starts out
       empty. */
    panels_ensure(program);
    title_area_update(program);
}

void hildon_program_remove_window(HildonProgram* program, HildonWindow* window)
{
    g_return_if_fail(program != NULL);
    /* A window that is not listed has no handler to disconnect either, so the call ends here
       without touching the title. */
    if (g_list_find(program->windows, window) == NULL)
        return;
    program->windows = g_list_remove(program->windows, window);
    /* Matches the function and its data together, so handlers others have connected to the
       window's title stay in place. */
    g_signal_handlers_disconnect_by_func(window, G_CALLBACK(window_title_changed), program);
    title_area_update(program);
}

/* This is the program's own list and not a copy: the caller must not free it, and should copy it
   before destroying windows in a loop, since a destroyed window removes its entry. */
GList* hildon_program_get_windows(HildonProgram* program)
{
    g_return_val_if_fail(program != NULL, NULL);
    return program->windows;
}

/* Keeps the same order as hildon_window_set_menu: reference the new menu, then release the old
   one, so that both may be the same. */
void hildon_program_set_common_menu(HildonProgram* program, GtkMenu* menu)
{
    g_return_if_fail(program != NULL);
    if (menu != NULL)
        g_object_ref_sink(menu);
    if (program->common_menu != NULL)
        g_object_unref(program->common_menu);
    program->common_menu = menu;
}

GtkMenu* hildon_program_get_common_menu(HildonProgram* program)
{
    g_return_val_if_fail(program != NULL, NULL);
    return program->common_menu;
}

/* The window's own menu wins over the common one. A NULL window gives the common menu; the result
   is borrowed and can be NULL. */
GtkMenu* hildon_program_get_menu_for(HildonProgram* program, HildonWindow* window)
{
    g_return_val_if_fail(program != NULL, NULL);
    if (window != NULL && window->menu != NULL)
        return window->menu;
    return program->common_menu;
}

/* --- The desktop's panels -------------------------------------------------- */

/* Dark panels with light text, as the tablet's desktop draws them. */
static const GdkColor panel_background = {0, 0x1c00, 0x2a00, 0x3a00};
static const GdkColor panel_text = {0, 0xffff, 0xffff, 0xffff};

/* Picks the window that was added first, not the active one. With windows A and B added in that
   order, B takes over only when A is removed. */
static HildonWindow* program_title_window(HildonProgram* program)
{
    return program->windows != NULL ? HILDON_WINDOW(program->windows->data) : NULL;
}

/* Tries the window's title, then the application name, then the empty string, so a valid program
   does not yield NULL. An empty title counts as none. The text is borrowed and can go away when
   the title changes. */
const char* hildon_program_get_title_text(HildonProgram* program)
{
    HildonWindow* window;
    const char* title;
    g_return_val_if_fail(program != NULL, NULL);
    window = program_title_window(program);
    title = window != NULL ? gtk_window_get_title(GTK_WINDOW(window)) : NULL;
    if (title == NULL || title[0] == '\0')
        title = g_get_application_name();
    return title != NULL ? title : "";
}

GtkWidget* hildon_program_get_title_area(HildonProgram* program)
{
    g_return_val_if_fail(program != NULL, NULL);
    return program->title_area;
}

static void title_area_update(HildonProgram* program)
{
    /* There is no label until panels_ensure has run. The label copies the text, so the borrowed
       string need not outlive this call. */
    if (program->title_label != NULL)
        gtk_label_set_text(GTK_LABEL(program->title_label), hildon_program_get_title_text(program));
}

/* Whichever window changed, the text is worked out again from the first one, so a new title on a
   later window leaves the label as it is. */
static void window_title_changed(GObject* window, GParamSpec* pspec, gpointer data)
{
    (void)window;
    (void)pspec;
    title_area_update((HildonProgram*)data);
}

/* Where the menu goes: computed when it is asked for. */
static gint menu_place_x;
static gint menu_place_y;

/* GTK calls this when it places the menu, which can happen again after hildon_window_popup_menu
   has returned. That is why the position is in statics and not on that function's stack. */
static void menu_at_place(GtkMenu* menu, gint* x, gint* y, gboolean* push_in, gpointer data)
{
    (void)menu;
    (void)data;
    *x = menu_place_x;
    *y = menu_place_y;
    *push_in = TRUE;
}

void hildon_window_popup_menu(HildonWindow* window, GtkMenu* menu, guint button, guint32 time)
{
    GtkWidget* widget = GTK_WIDGET(window);
    g_return_if_fail(HILDON_IS_WINDOW(window) && GTK_IS_MENU(menu));
    /* The window's top left corner: under the title area while the window
     * manager keeps the panels beside it, the screen's corner in full
     * screen. */
    menu_place_x = 0;
    menu_place_y = 0;
    /* A window that is not realized has no GDK window to ask, so the menu goes to 0, 0 as set
       above. */
    if (widget->window != NULL)
        gdk_window_get_origin(widget->window, &menu_place_x, &menu_place_y);
    gtk_menu_popup(menu, NULL, NULL, menu_at_place, NULL, button, time);
}

/* A tap on the title area opens the menu of the window it names. */
static gboolean title_area_released(GtkWidget* area, GdkEventButton* event, gpointer data)
{
    HildonProgram* program = data;
    HildonWindow* window = program_title_window(program);
    GtkMenu* menu = window != NULL ? hildon_program_get_menu_for(program, window) : NULL;
    (void)area;
    /* With another button, or with no menu to open, FALSE lets other handlers have the event. */
    if (event->button != 1 || menu == NULL)
        return FALSE;
    /* Button 0 is passed because a release opens the menu: no button is held down whose release
       could choose an item. */
    hildon_window_popup_menu(window, menu, 0, event->time);
    return TRUE;
}

/* The one name serves as widget name, role and title, so a panel can be found inside the process
   with hildon_find_toplevel and outside it through the X server. */
static GtkWidget* panel_new(const char* name, int x, int y, int width, int height)
{
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(panel, name);
    gtk_window_set_role(GTK_WINDOW(panel), name);
    gtk_window_set_title(GTK_WINDOW(panel), name);
    /* The desktop's, not the program's: searches for the program's windows
     * by class pass them over. */
    gtk_window_set_wmclass(GTK_WINDOW(panel), "hildon-desktop", "Hildon-desktop");
    gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_decorated(GTK_WINDOW(panel), FALSE);
    /* Without this a tap on a panel could take the keyboard focus away from the window the user is
       working in. */
    gtk_window_set_accept_focus(GTK_WINDOW(panel), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(panel), FALSE);
    gtk_widget_set_size_request(panel, width, height);
    gtk_window_move(GTK_WINDOW(panel), x, y);
    gtk_widget_modify_bg(panel, GTK_STATE_NORMAL, &panel_background);
    return panel;
}

static void panels_ensure(HildonProgram* program)
{
    GtkWidget* box;
    GtkWidget* events;
    GtkWidget* arrow;
    PangoFontDescription* font;
    /* The title area stands for both panels: once it is set they exist, and later windows share
       them. */
    if (program->title_area != NULL)
        return;
    program->task_navigator = panel_new(HILDON_TASK_NAVIGATOR_NAME, 0, 0, HILDON_TASK_NAVIGATOR_WIDTH,
                                        HILDON_SCREEN_HEIGHT);
    /* Begins where the task navigator's width ends, so the two panels do not overlap. */
    program->title_area = panel_new(HILDON_TITLE_AREA_NAME, HILDON_TASK_NAVIGATOR_WIDTH, 0, HILDON_WINDOW_WIDTH,
                                    HILDON_TITLE_AREA_HEIGHT);
    /* The sign that a tap opens a menu, then the title. */
    events = gtk_event_box_new();
    /* Labels and boxes have no GDK window and get no button events, hence the event box. Its own
       window would cover the panel in the theme's colour, so it is painted like the panel. */
    gtk_widget_modify_bg(events, GTK_STATE_NORMAL, &panel_background);
    gtk_widget_add_events(events, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(events, "button-release-event", G_CALLBACK(title_area_released), program);
    box = gtk_hbox_new(FALSE, 8);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    program->title_label = gtk_label_new("");
    arrow = gtk_arrow_new(GTK_ARROW_DOWN, GTK_SHADOW_NONE);
    /* The widget keeps a copy of the font, so the description is freed right after it is set. */
    font = pango_font_description_from_string("Sans Bold 18");
    gtk_widget_modify_font(program->title_label, font);
    pango_font_description_free(font);
    gtk_widget_modify_fg(program->title_label, GTK_STATE_NORMAL, &panel_text);
    gtk_widget_modify_fg(arrow, GTK_STATE_NORMAL, &panel_text);
    /* A title too long for the panel is cut and ends in dots instead of asking for more width. */
    gtk_label_set_ellipsize(GTK_LABEL(program->title_label), PANGO_ELLIPSIZE_END);
    gtk_misc_set_alignment(GTK_MISC(program->title_label), 0.0f, 0.5f);
    gtk_widget_set_size_request(arrow, 24, 24);
    gtk_box_pack_start(GTK_BOX(box), arrow, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), program->title_label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(events), box);
    gtk_container_add(GTK_CONTAINER(program->title_area), events);
    gtk_widget_show_all(program->task_navigator);
    gtk_widget_show_all(program->title_area);
}

/* --- Banners and notes --------------------------------------------------- */

static gboolean banner_timeout(gpointer data)
{
    /* Destroying the banner runs banner_destroyed, which removes this very timer; the FALSE below
       then finds the source already gone. */
    gtk_widget_destroy(GTK_WIDGET(data));
    return FALSE;
}

/* A banner can be destroyed before its time is up. Without the removal its timer would later run
   with a pointer to a freed widget. */
static void banner_destroyed(GtkWidget* banner, gpointer data)
{
    (void)data;
    guint id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(banner), "hildon-timer"));
    if (id != 0)
        g_source_remove(id);
}

/* Builds what both kinds of banner share. The text is held three times, in the label, the window
   title and the "hildon-text" copy, and hildon_banner_set_text has to change them together. */
static GtkWidget* banner_new(GtkWidget* widget, const char* text)
{
    GtkWidget* banner = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget* label = gtk_label_new(text != NULL ? text : "");
    gtk_widget_set_name(banner, HILDON_BANNER_NAME);
    /* Found and read through the X server: its role and its text as title. */
    gtk_window_set_role(GTK_WINDOW(banner), HILDON_BANNER_NAME);
    gtk_window_set_title(GTK_WINDOW(banner), text != NULL ? text : "");
    if (widget != NULL) {
        /* For a widget not yet packed into a window this gives its topmost ancestor or the widget
           itself, so the type is tested before use. */
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        if (GTK_IS_WINDOW(top))
            gtk_window_set_transient_for(GTK_WINDOW(banner), GTK_WINDOW(top));
    }
    g_object_set_data_full(G_OBJECT(banner), "hildon-text", g_strdup(text != NULL ? text : ""), g_free);
    g_object_set_data(G_OBJECT(banner), "hildon-label", label);
    gtk_container_set_border_width(GTK_CONTAINER(banner), 8);
    gtk_container_add(GTK_CONTAINER(banner), label);
    gtk_window_set_position(GTK_WINDOW(banner), GTK_WIN_POS_CENTER);
    return banner;
}

GtkWidget* hildon_banner_show_information(GtkWidget* widget, const char* icon, const char* text)
{
    GtkWidget* banner = banner_new(widget, text);
    guint id;
    if (icon != NULL)
        g_object_set_data_full(G_OBJECT(banner), "icon-name", g_strdup(icon), g_free);
    gtk_widget_show_all(banner);
    /* From here the banner ends by itself after HILDON_BANNER_MS. A caller that keeps the returned
       pointer longer needs its own reference. */
    id = g_timeout_add(HILDON_BANNER_MS, banner_timeout, banner);
    /* The id is kept with the banner so that banner_destroyed can find the timer; 0 there would
       mean that none is running. */
    g_object_set_data(G_OBJECT(banner), "hildon-timer", GUINT_TO_POINTER(id));
    g_signal_connect(banner, "destroy", G_CALLBACK(banner_destroyed), NULL);
    return banner;
}

/* No timer is started, so this banner stays until the caller destroys it. The animation's name is
   stored with the banner and nothing is animated here. */
GtkWidget* hildon_banner_show_animation(GtkWidget* widget, const char* animation_name, const char* text)
{
    GtkWidget* banner = banner_new(widget, text);
    if (animation_name != NULL)
        g_object_set_data_full(G_OBJECT(banner), "animation-name", g_strdup(animation_name), g_free);
    gtk_widget_show_all(banner);
    return banner;
}

void hildon_banner_set_text(GtkWidget* banner, const char* text)
{
    GtkWidget* label;
    /* Banners are ordinary popup windows told apart by their widget name, so NULL and other
       widgets are ignored, and a renamed banner would be too. */
    if (banner == NULL || g_strcmp0(gtk_widget_get_name(banner), HILDON_BANNER_NAME) != 0)
        return;
    label = GTK_WIDGET(g_object_get_data(G_OBJECT(banner), "hildon-label"));
    g_object_set_data_full(G_OBJECT(banner), "hildon-text", g_strdup(text != NULL ? text : ""), g_free);
    if (label != NULL)
        gtk_label_set_text(GTK_LABEL(label), text != NULL ? text : "");
    gtk_window_set_title(GTK_WINDOW(banner), text != NULL ? text : "");
}

/* Returns the banner's stored copy, which lasts until the next hildon_banner_set_text or until the
   banner is destroyed. NULL means the widget is not a banner. */
const char* hildon_banner_get_text(GtkWidget* banner)
{
    if (banner == NULL || g_strcmp0(gtk_widget_get_name(banner), HILDON_BANNER_NAME) != 0)
        return NULL;
    return (const char*)g_object_get_data(G_OBJECT(banner), "hildon-text");
}

/* A note with the text and no buttons yet. Its window title is the text's
 * first line (a title bar shows one line; the whole text is in the note). */
static GtkWidget* note_base(GtkWindow* parent, const char* text)
{
    GtkWidget* note = gtk_dialog_new();
    GtkWidget* label = gtk_label_new(text != NULL ? text : "");
    /* strcspn counts the bytes before the first line break: "No route\nTry again" gives 8 and the
       title "No route". A text without a break is taken whole, and NULL gives an empty title. */
    gchar* title = g_strndup(text != NULL ? text : "", text != NULL ? strcspn(text, "\r\n") : 0);
    gtk_widget_set_name(note, HILDON_NOTE_NAME);
    gtk_window_set_role(GTK_WINDOW(note), HILDON_NOTE_NAME);
    gtk_window_set_title(GTK_WINDOW(note), title);
    g_free(title);
    gtk_window_set_modal(GTK_WINDOW(note), TRUE);
    if (parent != NULL)
        gtk_window_set_transient_for(GTK_WINDOW(note), parent);
    g_object_set_data_full(G_OBJECT(note), "hildon-text", g_strdup(text != NULL ? text : ""), g_free);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(note)->vbox), label, TRUE, TRUE, 8);
    /* Only the label is shown; the note itself stays hidden until the caller shows or runs it. */
    gtk_widget_show(label);
    return note;
}

/* An information note has just OK; a confirmation gets Cancel after it. OK is added first, which
   hildon_note_set_button_text relies on to reach it. */
static GtkWidget* note_new(GtkWindow* parent, const char* text, gboolean confirm)
{
    GtkWidget* note = note_base(parent, text);
    gtk_dialog_add_button(GTK_DIALOG(note), GTK_STOCK_OK, GTK_RESPONSE_OK);
    if (confirm)
        gtk_dialog_add_button(GTK_DIALOG(note), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
    return note;
}

GtkWidget* hildon_note_new_information(GtkWindow* parent, const char* text)
{
    return note_new(parent, text, FALSE);
}

GtkWidget* hildon_note_new_confirmation(GtkWindow* parent, const char* text)
{
    return note_new(parent, text, TRUE);
}

/* The arguments after the text are pairs of a button label and an int response, ended by a null
   pointer in place of a label: "Yes", 1, "No", 2, (char*)NULL makes two buttons. The end mark must
   have pointer type, as a plain 0 is passed as an int. */
GtkWidget* hildon_note_new_confirmation_add_buttons(GtkWindow* parent, const char* text, ...)
{
    GtkWidget* note = note_base(parent, text);
    const char* button;
    va_list args;
    va_start(args, text);
    while ((button = va_arg(args, const char*)) != NULL) {
        /* The label has been read in the loop's condition, so the response must be taken here
           before the next round reads another label. */
        int response = va_arg(args, int);
        gtk_dialog_add_button(GTK_DIALOG(note), button, response);
    }
    va_end(args);
    return note;
}

/* Changes the label of the first button in the action area and leaves the others alone. A note
   without buttons, or a widget that is not a dialog, is left unchanged. */
void hildon_note_set_button_text(GtkWidget* note, const char* text)
{
    GList* buttons;
    if (note == NULL || !GTK_IS_DIALOG(note))
        return;
    buttons = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(note)->action_area));
    if (buttons != NULL && GTK_IS_BUTTON(buttons->data))
        gtk_button_set_label(GTK_BUTTON(buttons->data), text != NULL ? text : "");
    /* The list from get_children belongs to the caller, but the buttons in it do not, so just the
       list is freed. */
    g_list_free(buttons);
}

/* The full text, with the lines that the window title leaves out. It is borrowed from the note and
   NULL for other widgets. */
const char* hildon_note_get_text(GtkWidget* note)
{
    if (note == NULL || g_strcmp0(gtk_widget_get_name(note), HILDON_NOTE_NAME) != 0)
        return NULL;
    return (const char*)g_object_get_data(G_OBJECT(note), "hildon-text");
}

/* Looks through the process's own top-level windows, hidden ones included, and stops at the first
   with this widget name. The result is borrowed, or NULL when there is none. */
GtkWidget* hildon_find_toplevel(const char* name)
{
    GList* all = gtk_window_list_toplevels();
    GList* l;
    GtkWidget* found = NULL;
    for (l = all; l != NULL && found == NULL; l = l->next)
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(l->data)), name) == 0)
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

/* Answers an open note from code as if a button with this response had been pressed; the note need
   not have such a button. FALSE means no note was found. */
gboolean hildon_note_respond(int response)
{
    GtkWidget* note = hildon_find_toplevel(HILDON_NOTE_NAME);
    if (note == NULL || !GTK_IS_DIALOG(note))
        return FALSE;
    gtk_dialog_response(GTK_DIALOG(note), response);
    return TRUE;
}

/* --- Captions and input helpers ----------------------------------------- */

GtkWidget* hildon_caption_new(GtkSizeGroup* group, const char* value, GtkWidget* control, GtkWidget* icon,
                              HildonCaptionStatus flag)
{
    /* A caption is a plain box known by its widget name, with its parts attached as object data.
       The label text is a copy owned by the box, while the control and the label widget are bare
       pointers. */
    GtkWidget* caption = gtk_hbox_new(FALSE, 8);
    GtkWidget* label = gtk_label_new(value != NULL ? value : "");
    gtk_widget_set_name(caption, "hildon-caption");
    g_object_set_data_full(G_OBJECT(caption), "hildon-caption-label", g_strdup(value != NULL ? value : ""), g_free);
    g_object_set_data(G_OBJECT(caption), "hildon-caption-status", GINT_TO_POINTER((int)flag));
    g_object_set_data(G_OBJECT(caption), "hildon-caption-control", control);
    g_object_set_data(G_OBJECT(caption), "hildon-caption-label-widget", label);
    /* Captions given the same group get labels of equal width, so their controls line up. */
    if (group != NULL)
        gtk_size_group_add_widget(group, label);
    /* The order is label, icon, control, and only the control takes up spare width. */
    gtk_box_pack_start(GTK_BOX(caption), label, FALSE, FALSE, 0);
    if (icon != NULL)
        gtk_box_pack_start(GTK_BOX(caption), icon, FALSE, FALSE, 0);
    if (control != NULL)
        gtk_box_pack_start(GTK_BOX(caption), control, TRUE, TRUE, 0);
    /* The control, the icon and the caption itself are left for the caller to show. */
    gtk_widget_show(label);
    return caption;
}

/* The name is the only mark of a caption, so renaming the widget would cut it off from the
   functions below. NULL is not a caption. */
static gboolean is_caption(GtkWidget* caption)
{
    return caption != NULL && g_strcmp0(gtk_widget_get_name(caption), "hildon-caption") == 0;
}

const char* hildon_caption_get_label(GtkWidget* caption)
{
    return is_caption(caption) ? (const char*)g_object_get_data(G_OBJECT(caption), "hildon-caption-label") : NULL;
}

/* A widget that is not a caption counts as optional, the same answer as for a caption created with
   that status. */
HildonCaptionStatus hildon_caption_get_status(GtkWidget* caption)
{
    if (!is_caption(caption))
        return HILDON_CAPTION_OPTIONAL;
    return (HildonCaptionStatus)GPOINTER_TO_INT(g_object_get_data(G_OBJECT(caption), "hildon-caption-status"));
}

/* Can be NULL for a real caption too, when it was created without a control; the cast lets NULL
   through. */
GtkWidget* hildon_caption_get_control(GtkWidget* caption)
{
    return is_caption(caption) ? GTK_WIDGET(g_object_get_data(G_OBJECT(caption), "hildon-caption-control")) : NULL;
}

void hildon_gtk_entry_set_input_mode(GtkEntry* entry, int mode)
{
    g_return_if_fail(GTK_IS_ENTRY(entry));
    g_object_set_data(G_OBJECT(entry), "hildon-input-mode", GINT_TO_POINTER(mode));
}

/* An entry whose mode was not set gives 0, since a missing key reads as NULL. */
int hildon_gtk_entry_get_input_mode(GtkEntry* entry)
{
    g_return_val_if_fail(GTK_IS_ENTRY(entry), HILDON_GTK_INPUT_MODE_FULL);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), "hildon-input-mode"));
}

/* Thumb bars are drawn finger-wide: the window's two bars take the name of
 * a style that widens their slider (the GTK default is 14 pixels). */
static void thumb_scrollbar_set_style(GtkWidget* scrolled_window, gboolean thumb)
{
    static gboolean style_parsed = FALSE;
    GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled_window);
    GtkWidget* bars[2];
    size_t i;
    /* The style is parsed once per process and before the first bar is renamed, so that the rule
       exists when GTK looks up the style for the new name. */
    if (!style_parsed) {
        /* The leading asterisk matches whatever ancestors the bar has, so the last part of its
           widget path, the name set below, decides. */
        gtk_rc_parse_string("style \"hildon-thumb-scrollbar\" {\n"
                            "  GtkRange::slider-width = 40\n"
                            "  GtkScrollbar::min-slider-length = 48\n"
                            "}\n"
                            "widget \"*.hildon-thumb-scrollbar\" style \"hildon-thumb-scrollbar\"\n");
        style_parsed = TRUE;
    }
    bars[0] = gtk_scrolled_window_get_hscrollbar(window);
    bars[1] = gtk_scrolled_window_get_vscrollbar(window);
    /* Naming a bar NULL gives it back its class name; the pattern then no longer matches and the
       theme's own width returns. */
    for (i = 0; i < G_N_ELEMENTS(bars); ++i)
        if (bars[i] != NULL)
            gtk_widget_set_name(bars[i], thumb ? "hildon-thumb-scrollbar" : NULL);
}

/* The choice is stored as 0 or 1 besides being applied, because the getter reads this value and
   not the names of the bars. */
void hildon_helper_set_thumb_scrollbar(GtkWidget* scrolled_window, gboolean thumb)
{
    g_return_if_fail(GTK_IS_SCROLLED_WINDOW(scrolled_window));
    g_object_set_data(G_OBJECT(scrolled_window), "hildon-thumb-scrollbar", GINT_TO_POINTER(thumb ? 1 : 0));
    thumb_scrollbar_set_style(scrolled_window, thumb);
}

gboolean hildon_helper_get_thumb_scrollbar(GtkWidget* scrolled_window)
{
    g_return_val_if_fail(GTK_IS_SCROLLED_WINDOW(scrolled_window), FALSE);
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(scrolled_window), "hildon-thumb-scrollbar")) != 0;
}

/* --- Tap-and-hold -------------------------------------------------------- */

typedef struct {
    /* Not referenced: this record is stored on the widget and freed with its data, so it does not
       outlive it. */
    GtkWidget* widget;
    /* The pending timer's source id, or 0. It is set and cleared together with press. */
    guint timer;
    GdkEvent* press; /* copy of the press being held, or NULL */
} TapAndHold;

static guint signal_query;
static guint signal_hold;

static void ensure_signals(void)
{
    /* signal_hold is registered last, so a value other than 0 tells that both signals exist.
       Registering a name twice on the same type would fail. */
    if (signal_hold != 0)
        return;
    /* The accumulator stops at the first handler that returns TRUE, so one objection is enough to
       suppress the gesture. Static scope passes the event without copying it, as it outlives the
       emission. */
    signal_query = g_signal_new("tap_and_hold_query", GTK_TYPE_WIDGET, G_SIGNAL_RUN_LAST, 0,
                                g_signal_accumulator_true_handled, NULL, NULL, G_TYPE_BOOLEAN, 1,
                                GDK_TYPE_EVENT | G_SIGNAL_TYPE_STATIC_SCOPE);
    signal_hold = g_signal_new("tap_and_hold", GTK_TYPE_WIDGET, G_SIGNAL_RUN_LAST, 0, NULL, NULL, NULL,
                               G_TYPE_NONE, 0);
}

/* Query, then the gesture; TRUE when the gesture ran. */
static gboolean emit_gesture(GtkWidget* widget, GdkEvent* press)
{
    gboolean suppressed = FALSE;
    ensure_signals();
    /* With no handler connected the answer stays FALSE and the gesture goes ahead. */
    g_signal_emit(widget, signal_query, 0, press, &suppressed);
    if (suppressed)
        return FALSE;
    g_signal_emit(widget, signal_hold, 0);
    return TRUE;
}

/* Brings the record back to idle and can be called at any time, also when nothing is pending. The
   press, the release, the motion and the freeing all go through it. */
static void tah_cancel(TapAndHold* t)
{
    if (t->timer != 0) {
        g_source_remove(t->timer);
        t->timer = 0;
    }
    if (t->press != NULL) {
        gdk_event_free(t->press);
        t->press = NULL;
    }
}

static gboolean tah_timeout(gpointer data)
{
    TapAndHold* t = (TapAndHold*)data;
    /* The press is taken out of the record before the signals run. A handler may destroy the
       widget and with it the record, so after the emission just the local copy is used. */
    GdkEvent* press = t->press;
    t->timer = 0;
    t->press = NULL;
    if (press != NULL) {
        emit_gesture(t->widget, press);
        gdk_event_free(press);
    }
    return FALSE;
}

static gboolean tah_press(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    TapAndHold* t = (TapAndHold*)data;
    (void)widget;
    /* A new press ends the previous hold first, so there is at most one timer and one event copy.
       A double-click event or another button therefore cancels without starting again. */
    tah_cancel(t);
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        /* GTK's event does not last beyond this handler, while the timer needs it later, hence the
           copy. */
        t->press = gdk_event_copy((GdkEvent*)event);
        t->timer = g_timeout_add(HILDON_TAP_AND_HOLD_MS, tah_timeout, t);
    }
    return FALSE;
}

/* A release of any button before the timer runs out ends the hold; afterwards there is nothing
   left to cancel. */
static gboolean tah_release(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    (void)widget;
    (void)event;
    tah_cancel((TapAndHold*)data);
    return FALSE;
}

static gboolean tah_motion(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    TapAndHold* t = (TapAndHold*)data;
    (void)widget;
    /* Each axis is compared on its own with whole pixels, and the limit itself still counts as
       holding: with a slack of 10, a move of 10 by 10 goes on and one of 11 by 0 cancels. */
    if (t->press != NULL && (abs((int)event->x - (int)t->press->button.x) > HILDON_TAP_AND_HOLD_SLACK ||
                             abs((int)event->y - (int)t->press->button.y) > HILDON_TAP_AND_HOLD_SLACK))
        tah_cancel(t);
    return FALSE;
}

/* Called by GObject when the widget's data is dropped. The timer has to be cancelled before the
   record is freed, because it carries a pointer to it. */
static void tah_free(gpointer data)
{
    TapAndHold* t = (TapAndHold*)data;
    tah_cancel(t);
    g_free(t);
}

/* Only the widget is used: the gesture is announced through the two signals, to which the caller
   connects, and not through menu or func. No event masks are added, so the widget must already
   receive button events. */
void gtk_widget_tap_and_hold_setup(GtkWidget* widget, GtkWidget* menu, GtkCallback func, int flags)
{
    TapAndHold* t;
    (void)menu;
    (void)func;
    (void)flags;
    g_return_if_fail(GTK_IS_WIDGET(widget));
    ensure_signals();
    /* A second setup returns here; otherwise the handlers would be connected twice and the first
       record freed while its handlers still pointed to it. */
    if (g_object_get_data(G_OBJECT(widget), "hildon-tap-and-hold") != NULL)
        return;
    t = g_new0(TapAndHold, 1);
    t->widget = widget;
    g_object_set_data_full(G_OBJECT(widget), "hildon-tap-and-hold", t, tah_free);
    g_signal_connect(widget, "button_press_event", G_CALLBACK(tah_press), t);
    g_signal_connect(widget, "button_release_event", G_CALLBACK(tah_release), t);
    g_signal_connect(widget, "motion_notify_event", G_CALLBACK(tah_motion), t);
}

/* Runs the gesture at once with a made-up press, without a timer and without an earlier setup. The
   result is FALSE when a query handler suppressed it. */
gboolean hildon_tap_and_hold_fire(GtkWidget* widget, int x, int y)
{
    GdkEvent* press;
    gboolean held;
    g_return_val_if_fail(GTK_IS_WIDGET(widget), FALSE);
    press = gdk_event_new(GDK_BUTTON_PRESS);
    /* gdk_event_free releases the event's window, so the event needs a reference of its own;
       without it the widget would lose one. */
    press->button.window = widget->window != NULL ? (GdkWindow*)g_object_ref(widget->window) : NULL;
    press->button.x = x;
    press->button.y = y;
    press->button.button = 1;
    press->button.state = 0;
    held = emit_gesture(widget, press);
    gdk_event_free(press);
    return held;
}

/* --- Caption icons and dialog help ---------------------------------------- */

static GtkWidget* caption_label(GtkWidget* caption)
{
    return GTK_WIDGET(g_object_get_data(G_OBJECT(caption), "hildon-caption-label-widget"));
}

/* Moves the icon next to the label: index 0 puts it in front, index 1 right behind. From label,
   control, icon the default position gives label, icon, control. Without a stored icon nothing
   moves. */
static void place_caption_icon(GtkWidget* caption)
{
    GtkWidget* icon = hildon_caption_get_icon_image(caption);
    if (icon != NULL)
        gtk_box_reorder_child(GTK_BOX(caption), icon,
                              hildon_caption_get_icon_position(caption) == HILDON_CAPTION_POSITION_LEFT ? 0 : 1);
}

/* Replaces the icon set before, whose reference goes with its removal from the box. NULL just
   takes the old one away. */
void hildon_caption_set_icon_image(GtkWidget* caption, GtkWidget* icon)
{
    GtkWidget* old;
    g_return_if_fail(is_caption(caption));
    old = hildon_caption_get_icon_image(caption);
    if (old != NULL)
        gtk_container_remove(GTK_CONTAINER(caption), old);
    g_object_set_data(G_OBJECT(caption), "hildon-caption-icon", icon);
    if (icon == NULL)
        return;
    /* Packed at the end, behind the control; place_caption_icon then brings it to its position. */
    gtk_box_pack_start(GTK_BOX(caption), icon, FALSE, FALSE, 0);
    gtk_widget_show(icon);
    place_caption_icon(caption);
}

void hildon_caption_set_icon_position(GtkWidget* caption, HildonCaptionIconPosition position)
{
    g_return_if_fail(is_caption(caption));
    /* Stored one higher, so that position 0 can be told from a key that was not set. The position
       may be set before there is an icon and is applied when one arrives. */
    g_object_set_data(G_OBJECT(caption), "hildon-caption-icon-position", GINT_TO_POINTER((int)position + 1));
    place_caption_icon(caption);
}

GtkWidget* hildon_caption_get_icon_image(GtkWidget* caption)
{
    return is_caption(caption) ? GTK_WIDGET(g_object_get_data(G_OBJECT(caption), "hildon-caption-icon")) : NULL;
}

/* Undoes the shift by one: a stored 1 gives position 0, a stored 2 gives 1, and 0 means unset and
   gives the right side. */
HildonCaptionIconPosition hildon_caption_get_icon_position(GtkWidget* caption)
{
    int stored = is_caption(caption)
                     ? GPOINTER_TO_INT(g_object_get_data(G_OBJECT(caption), "hildon-caption-icon-position"))
                     : 0;
    return stored == 0 ? HILDON_CAPTION_POSITION_RIGHT : (HildonCaptionIconPosition)(stored - 1);
}

void hildon_caption_set_label(GtkWidget* caption, const char* label)
{
    GtkWidget* widget;
    g_return_if_fail(is_caption(caption));
    /* The stored copy is what hildon_caption_get_label returns, so it has to change along with the
       visible label. */
    g_object_set_data_full(G_OBJECT(caption), "hildon-caption-label", g_strdup(label != NULL ? label : ""), g_free);
    widget = caption_label(caption);
    if (widget != NULL)
        gtk_label_set_text(GTK_LABEL(widget), label != NULL ? label : "");
}

/* Puts the help topic on the dialog's X window, where other processes can read it. It does nothing
   until the dialog is realized, so it is called both on enabling help and on realize. */
static void set_help_property(GtkWidget* dialog)
{
    const char* topic = hildon_help_dialog_get_topic(GTK_DIALOG(dialog));
    if (dialog->window == NULL || topic == NULL)
        return;
    /* The property is made of 8-bit units and its length is given without the closing NUL, so
       readers must go by the length. */
    gdk_property_change(dialog->window, gdk_atom_intern_static_string("_HILDON_HELP_TOPIC"),
                        gdk_atom_intern_static_string("UTF8_STRING"), 8, GDK_PROP_MODE_REPLACE,
                        (const guchar*)topic, (gint)strlen(topic));
}

const char* hildon_help_dialog_get_topic(GtkDialog* dialog)
{
    return GTK_IS_DIALOG(dialog) ? (const char*)g_object_get_data(G_OBJECT(dialog), "hildon-help-topic") : NULL;
}

/* --- Program state: topmost ---------------------------------------------- */

typedef struct {
    /* Must come first: GObject treats the class structure as a GObjectClass. */
    GObjectClass parent_class;
} HildonProgramClass;

/* GObject does not allow 0 as a property id, so the first value only takes up that place. */
enum { PROGRAM_PROP_0, PROGRAM_PROP_IS_TOPMOST };

G_DEFINE_TYPE(HildonProgram, hildon_program, G_TYPE_OBJECT)

static void hildon_program_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    /* There is no setter, in keeping with the read-only property: the value changes through
       program_update_topmost alone. */
    if (id == PROGRAM_PROP_IS_TOPMOST)
        g_value_set_boolean(value, ((HildonProgram*)object)->is_topmost);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

/* The program is topmost while any of the process's top-level windows is
 * active: looked at once the focus change has been handled. */
static gboolean program_update_topmost(gpointer data)
{
    HildonProgram* program = data;
    GList* windows = gtk_window_list_toplevels();
    GList* l;
    gboolean active = FALSE;
    /* When focus goes from one window of the program to another, the first is inactive before the
       second is active. Looking from an idle call sees the end of such a change, so no short FALSE
       is reported. */
    for (l = windows; l != NULL && !active; l = l->next)
        active = gtk_window_is_active(GTK_WINDOW(l->data));
    g_list_free(windows);
    /* Cleared before the notification, so a focus change caused by one of its handlers can queue a
       new look. */
    program->topmost_source = 0;
    if (active != program->is_topmost) {
        program->is_topmost = active;
        g_object_notify(G_OBJECT(program), "is-topmost");
    }
    return FALSE;
}

/* Emission hooks see the signal for widgets of every kind, with the emitting widget as the first
   parameter, so just windows are let through. Several changes in a row share one idle call. */
static gboolean program_focus_changed(GSignalInvocationHint* hint, guint count, const GValue* params, gpointer data)
{
    HildonProgram* program = data;
    (void)hint;
    if (count >= 1 && GTK_IS_WINDOW(g_value_get_object(&params[0])) && program->topmost_source == 0)
        program->topmost_source = g_idle_add(program_update_topmost, program);
    /* TRUE keeps the hook installed; FALSE would end the tracking after the first focus event. */
    return TRUE;
}

static void hildon_program_class_init(HildonProgramClass* klass)
{
    G_OBJECT_CLASS(klass)->get_property = hildon_program_get_property;
    g_object_class_install_property(G_OBJECT_CLASS(klass), PROGRAM_PROP_IS_TOPMOST,
                                    g_param_spec_boolean("is-topmost", "Is topmost",
                                                         "One of the program's windows is the active window", FALSE,
                                                         G_PARAM_READABLE));
}

static void hildon_program_init(HildonProgram* program)
{
    program->windows = NULL;
    program->common_menu = NULL;
    program->is_topmost = FALSE;
    program->topmost_source = 0;
    program->can_hibernate = FALSE;
    program->title_area = NULL;
    program->title_label = NULL;
    program->task_navigator = NULL;
    g_type_class_ref(GTK_TYPE_WINDOW); /* its signals exist from here on */
    /* One hook covers windows created later and ones this code does not know, such as dialogs,
       without connecting to each. The program is passed without a reference, so it must not be
       freed. */
    g_signal_add_emission_hook(g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET), 0, program_focus_changed, program,
                               NULL);
    g_signal_add_emission_hook(g_signal_lookup("focus-out-event", GTK_TYPE_WIDGET), 0, program_focus_changed, program,
                               NULL);
}

gboolean hildon_program_get_is_topmost(HildonProgram* program)
{
    g_return_val_if_fail(program != NULL, FALSE);
    return program->is_topmost;
}

void hildon_program_set_can_hibernate(HildonProgram* program, gboolean can_hibernate)
{
    g_return_if_fail(program != NULL);
    /* Stored as TRUE or FALSE even if the caller passes another value that is not 0. */
    program->can_hibernate = can_hibernate != FALSE;
}

gboolean hildon_program_get_can_hibernate(HildonProgram* program)
{
    g_return_val_if_fail(program != NULL, FALSE);
    return program->can_hibernate;
}

/* --- Help ------------------------------------------------------------------ */

static gchar* last_help_topic;

/* A later call replaces the topic. A NULL topic or a widget that is not a dialog gives FALSE and
   leaves an earlier topic in place. */
gboolean hildon_help_dialog_help_enable(GtkDialog* dialog, const gchar* topic, osso_context_t* osso)
{
    (void)osso;
    if (!GTK_IS_DIALOG(dialog) || topic == NULL)
        return FALSE;
    g_object_set_data_full(G_OBJECT(dialog), "hildon-help-topic", g_strdup(topic), g_free);
    /* The mark keeps repeated calls from connecting the handler again. The handler stays connected
       because a dialog realized anew gets a new X window without the property. */
    if (g_object_get_data(G_OBJECT(dialog), "hildon-help-realize") == NULL) {
        g_object_set_data(G_OBJECT(dialog), "hildon-help-realize", GINT_TO_POINTER(1));
        g_signal_connect(dialog, "realize", G_CALLBACK(set_help_property), NULL);
    }
    /* Takes effect at once if the dialog is already realized; otherwise the realize handler does
       it later. */
    set_help_property(GTK_WIDGET(dialog));
    return TRUE;
}

/* Opens no help: it keeps a copy of the topic and answers OSSO_ERROR even for a valid one, so
   callers must be ready for that. A NULL topic gives OSSO_INVALID and leaves the last topic alone. */
osso_return_t hildon_help_show(osso_context_t* osso, const gchar* help_id, guint flags)
{
    (void)osso;
    (void)flags;
    if (help_id == NULL)
        return OSSO_INVALID;
    g_free(last_help_topic);
    last_help_topic = g_strdup(help_id);
    return OSSO_ERROR;
}

/* The topic most recently passed to hildon_help_show, or NULL before the first one. The next such
   call frees the string, so copy it to keep it. */
const gchar* hildon_help_standin_last_topic(void)
{
    return last_help_topic;
}
