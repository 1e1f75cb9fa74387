/* Our stand-in for libconic; see conic.h. */
#include "conic.h"

#include <stdlib.h>
#include <string.h>

/* ---- event objects */

struct _ConIcEvent {
    /* The parent instance must stay the first member, because GObject casts treat both structures
       as the same address. */
    GObject parent;
    /* Owned copy, filled in by emit_event after construction; NULL when the event names no access
       point. */
    gchar* iap_id;
};

struct _ConIcEventClass {
    GObjectClass parent_class;
};

G_DEFINE_TYPE(ConIcEvent, con_ic_event, G_TYPE_OBJECT)

static void con_ic_event_finalize(GObject* object)
{
    /* Own data goes before chaining up, since the parent's finalize ends the object's life. g_free
       accepts the NULL of an unset id. */
    g_free(CON_IC_EVENT(object)->iap_id);
    G_OBJECT_CLASS(con_ic_event_parent_class)->finalize(object);
}

static void con_ic_event_class_init(ConIcEventClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = con_ic_event_finalize;
}

static void con_ic_event_init(ConIcEvent* event)
{
    event->iap_id = NULL;
}

/* The string belongs to the event. emit_event drops its reference after the handlers have run, so
   a handler that keeps the id must copy it or reference the event. */
const gchar* con_ic_event_get_iap_id(ConIcEvent* event)
{
    return event->iap_id;
}

struct _ConIcConnectionEvent {
    ConIcEvent parent;
    ConIcConnectionStatus status;
    ConIcConnectionError error;
};

struct _ConIcConnectionEventClass {
    ConIcEventClass parent_class;
};

G_DEFINE_TYPE(ConIcConnectionEvent, con_ic_connection_event, CON_IC_TYPE_EVENT)

static void con_ic_connection_event_class_init(ConIcConnectionEventClass* klass)
{
    (void)klass;
}

/* Neutral starting values; emit_event overwrites both before a handler sees the event. */
static void con_ic_connection_event_init(ConIcConnectionEvent* event)
{
    event->status = CON_IC_STATUS_DISCONNECTED;
    event->error = CON_IC_CONNECTION_ERROR_NONE;
}

ConIcConnectionStatus con_ic_connection_event_get_status(ConIcConnectionEvent* event)
{
    return event->status;
}

ConIcConnectionError con_ic_connection_event_get_error(ConIcConnectionEvent* event)
{
    return event->error;
}

/* ---- access point objects */

struct _ConIcIap {
    GObject parent;
    gchar* id;
    gchar* name;
};

struct _ConIcIapClass {
    GObjectClass parent_class;
};

G_DEFINE_TYPE(ConIcIap, con_ic_iap, G_TYPE_OBJECT)

static void con_ic_iap_finalize(GObject* object)
{
    ConIcIap* iap = CON_IC_IAP(object);
    g_free(iap->id);
    g_free(iap->name);
    G_OBJECT_CLASS(con_ic_iap_parent_class)->finalize(object);
}

static void con_ic_iap_class_init(ConIcIapClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = con_ic_iap_finalize;
}

static void con_ic_iap_init(ConIcIap* iap)
{
    iap->id = NULL;
    iap->name = NULL;
}

/* The string lives as long as the access point object; callers must not free it. */
const gchar* con_ic_iap_get_id(ConIcIap* iap)
{
    return iap->id;
}

const gchar* con_ic_iap_get_name(ConIcIap* iap)
{
    return iap->name;
}

/* ---- connection objects */

struct _ConIcConnection {
    GObject parent;
    gboolean automatic_events;
};

struct _ConIcConnectionClass {
    GObjectClass parent_class;
};

/* GObject property ids start at 1, so PROP_0 only fills the unused zero. */
enum { PROP_0, PROP_AUTOMATIC_CONNECTION_EVENTS };
enum { SIGNAL_CONNECTION_EVENT, SIGNAL_COUNT };
static guint connection_signals[SIGNAL_COUNT];

G_DEFINE_TYPE(ConIcConnection, con_ic_connection, G_TYPE_OBJECT)

/* ---- the connection daemon */

typedef enum { ANSWER_CONNECTED, ANSWER_FAILED, ANSWER_DISCONNECTED } AnswerKind;

/* An answer to a request, due on the main loop. */
typedef struct {
    /* The reference keeps the object alive until the answer is delivered or con_ic_standin_reset
       discards it. */
    ConIcConnection* requester; /* referenced */
    AnswerKind kind;
    gchar* iap_id;              /* NULL: any access point */
    ConIcConnectionError error;
    /* GLib source id, kept so that a reset can cancel the callback. */
    guint source;
} Answer;

static gboolean daemon_ready = FALSE;
static GPtrArray* daemon_iaps;   /* gchar* ids */
/* Owned. It is the daemon's only record of the link state, shared by all connection objects. */
static gchar* link_id;           /* NULL while no link is up */
static ConIcStandinMode daemon_mode = CON_IC_STANDIN_CONNECT;
static guint daemon_delay_ms;
static gboolean daemon_offline;
static guint connect_count;
static guint disconnect_count;
/* Weak list: a reference here would keep connections from being finalized, so finalize itself
   removes the entry. */
static GSList* live_connections; /* not referenced */
/* Answers posted but not yet delivered; answer_due and con_ic_standin_reset take them out again. */
static GSList* pending_answers;
static const gchar* proxy_host;
static GPtrArray* proxy_hosts; /* every host read, kept for the process */

/* Runs its body once. Code that touches daemon_iaps relies on this having been called, because the
   array is NULL before. */
static void daemon_init(void)
{
    if (daemon_ready)
        return;
    daemon_ready = TRUE;
    daemon_iaps = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(daemon_iaps, g_strdup("standin-iap"));
}

static gboolean daemon_knows(const gchar* id)
{
    guint i;
    for (i = 0; i < daemon_iaps->len; ++i) {
        if (strcmp(g_ptr_array_index(daemon_iaps, i), id) == 0)
            return TRUE;
    }
    return FALSE;
}

/* Sends one event to the requester and, when wanted, to every connection
 * object that hears of every link change. */
static void emit_event(ConIcConnection* requester, gboolean to_all, ConIcConnectionStatus status,
                       const gchar* iap_id, ConIcConnectionError error)
{
    /* The targets are collected with a reference each before the first emission, so handlers may
       release or create connections without disturbing the walk. */
    GSList* targets = NULL;
    GSList* l;
    ConIcConnectionEvent* event = g_object_new(CON_IC_TYPE_CONNECTION_EVENT, NULL);
    event->status = status;
    event->error = error;
    /* The event needs its own copy: iap_id may be link_id itself, which a handler can free by
       disconnecting. */
    CON_IC_EVENT(event)->iap_id = g_strdup(iap_id);
    if (requester != NULL)
        targets = g_slist_append(targets, g_object_ref(requester));
    if (to_all) {
        for (l = live_connections; l != NULL; l = l->next) {
            ConIcConnection* c = l->data;
            /* The requester is already in the list, so skipping it here prevents a second delivery
               to it. */
            if (c != requester && c->automatic_events)
                targets = g_slist_append(targets, g_object_ref(c));
        }
    }
    for (l = targets; l != NULL; l = l->next)
        g_signal_emit(l->data, connection_signals[SIGNAL_CONNECTION_EVENT], 0, event);
    g_slist_free_full(targets, g_object_unref);
    g_object_unref(event);
}

static void answer_free(Answer* answer)
{
    g_object_unref(answer->requester);
    g_free(answer->iap_id);
    g_free(answer);
}

/* Main loop callback that carries out one answer: it updates the link where needed, emits the
   events, then frees the answer. */
static gboolean answer_due(gpointer data)
{
    Answer* answer = data;
    /* Taken off the list before any handler runs; otherwise a handler calling con_ic_standin_reset
       would free the answer still in use here. */
    pending_answers = g_slist_remove(pending_answers, answer);
    switch (answer->kind) {
    case ANSWER_CONNECTED: {
        const gchar* id = answer->iap_id;
        /* A request without an id settles on the link already up, or else on the first known
           access point. This is decided now, not when the request was made. */
        if (id == NULL)
            id = link_id != NULL ? link_id : (daemon_iaps->len > 0 ? g_ptr_array_index(daemon_iaps, 0) : NULL);
        /* Reached when con_ic_standin_set_iaps has emptied the list and no link is up. */
        if (id == NULL) {
            emit_event(answer->requester, FALSE, CON_IC_STATUS_DISCONNECTED, NULL,
                       CON_IC_CONNECTION_ERROR_INVALID_IAP);
            break;
        }
        /* Moving to another access point takes two steps. With "a" up and "b" wanted, automatic
           listeners first hear DISCONNECTED for "a", then CONNECTED for "b". link_id is cleared
           first so that handlers of the first event see no link. */
        if (link_id != NULL && strcmp(link_id, id) != 0) {
            gchar* old = link_id;
            link_id = NULL;
            emit_event(NULL, TRUE, CON_IC_STATUS_DISCONNECTED, old, CON_IC_CONNECTION_ERROR_NONE);
            g_free(old);
        }
        if (link_id == NULL)
            link_id = g_strdup(id);
        emit_event(answer->requester, TRUE, CON_IC_STATUS_CONNECTED, link_id, CON_IC_CONNECTION_ERROR_NONE);
        break;
    }
    /* A failure concerns the requester alone and leaves an existing link up. */
    case ANSWER_FAILED:
        emit_event(answer->requester, FALSE, CON_IC_STATUS_DISCONNECTED, answer->iap_id, answer->error);
        break;
    /* drop_link has already cleared link_id, so the id comes from the answer's own copy. */
    case ANSWER_DISCONNECTED:
        emit_event(answer->requester, TRUE, CON_IC_STATUS_DISCONNECTED, answer->iap_id,
                   CON_IC_CONNECTION_ERROR_NONE);
        break;
    }
    answer_free(answer);
    /* Makes the source one-shot; the answer it points to has just been freed. */
    return G_SOURCE_REMOVE;
}

/* Queues an answer for the main loop, so the requester's handler does not run inside the request
   call. The id is copied and may be NULL. */
static void post_answer(ConIcConnection* requester, AnswerKind kind, const gchar* iap_id, ConIcConnectionError error,
                        gboolean immediate)
{
    Answer* answer = g_new0(Answer, 1);
    answer->requester = g_object_ref(requester);
    answer->kind = kind;
    answer->iap_id = g_strdup(iap_id);
    answer->error = error;
    /* Without a delay an idle source is used, which still waits for the main loop. immediate
       bypasses the configured delay. */
    if (immediate || daemon_delay_ms == 0)
        answer->source = g_idle_add(answer_due, answer);
    else
        answer->source = g_timeout_add(daemon_delay_ms, answer_due, answer);
    pending_answers = g_slist_prepend(pending_answers, answer);
}

/* FALSE comes back only in the refuse mode; other failures are reported later by an event while
   the call returns TRUE. */
static gboolean request_link(ConIcConnection* connection, const gchar* id, ConIcConnectFlags flags)
{
    daemon_init();
    /* An automatically triggered request does not bring a link up. It reports a matching link that
       exists and otherwise stays silent, and connect_count does not include it. */
    if (flags & CON_IC_CONNECT_FLAG_AUTOMATICALLY_TRIGGERED) {
        if (link_id != NULL && (id == NULL || strcmp(id, link_id) == 0))
            post_answer(connection, ANSWER_CONNECTED, link_id, CON_IC_CONNECTION_ERROR_NONE, TRUE);
        return TRUE;
    }
    ++connect_count;
    /* Tested before the mode, so while offline even the refuse and silent modes answer with a
       failure event. */
    if (!con_ic_network_available()) {
        post_answer(connection, ANSWER_FAILED, id, CON_IC_CONNECTION_ERROR_CONNECTION_FAILED, FALSE);
        return TRUE;
    }
    switch (daemon_mode) {
    case CON_IC_STANDIN_REFUSE:
        return FALSE;
    /* The request is accepted, but no event follows; useful for exercising a caller's timeout. */
    case CON_IC_STANDIN_SILENT:
        return TRUE;
    case CON_IC_STANDIN_FAIL:
        post_answer(connection, ANSWER_FAILED, id, CON_IC_CONNECTION_ERROR_CONNECTION_FAILED, FALSE);
        return TRUE;
    case CON_IC_STANDIN_CONNECT:
        break;
    }
    /* Only a named access point can be rejected here; a NULL id is resolved in answer_due. */
    if (id != NULL && !daemon_knows(id))
        post_answer(connection, ANSWER_FAILED, id, CON_IC_CONNECTION_ERROR_INVALID_IAP, FALSE);
    else
        post_answer(connection, ANSWER_CONNECTED, id, CON_IC_CONNECTION_ERROR_NONE, FALSE);
    return TRUE;
}

/* The link goes down at once, while its event arrives later through the main loop. */
static gboolean drop_link(ConIcConnection* connection, const gchar* id)
{
    daemon_init();
    ++disconnect_count;
    /* Nothing matches: the call succeeds without an event, though it has already been counted. */
    if (link_id == NULL || (id != NULL && strcmp(id, link_id) != 0))
        return TRUE;
    /* Must precede the g_free below, because post_answer copies the id out of link_id. */
    post_answer(connection, ANSWER_DISCONNECTED, link_id, CON_IC_CONNECTION_ERROR_NONE, TRUE);
    g_free(link_id);
    link_id = NULL;
    return TRUE;
}

/* ---- the connection object */

static void con_ic_connection_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    ConIcConnection* connection = CON_IC_CONNECTION(object);
    if (id == PROP_AUTOMATIC_CONNECTION_EVENTS)
        connection->automatic_events = g_value_get_boolean(value);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void con_ic_connection_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    ConIcConnection* connection = CON_IC_CONNECTION(object);
    if (id == PROP_AUTOMATIC_CONNECTION_EVENTS)
        g_value_set_boolean(value, connection->automatic_events);
    else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static void con_ic_connection_finalize(GObject* object)
{
    /* Without this removal emit_event would later walk over a dangling pointer. */
    live_connections = g_slist_remove(live_connections, object);
    G_OBJECT_CLASS(con_ic_connection_parent_class)->finalize(object);
}

static void con_ic_connection_class_init(ConIcConnectionClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = con_ic_connection_set_property;
    object_class->get_property = con_ic_connection_get_property;
    object_class->finalize = con_ic_connection_finalize;
    g_object_class_install_property(
        object_class, PROP_AUTOMATIC_CONNECTION_EVENTS,
        g_param_spec_boolean("automatic-connection-events", "Automatic connection events",
                             "Hear of every link change, not only of own requests", FALSE, G_PARAM_READWRITE));
    /* Handlers receive the connection, then the ConIcConnectionEvent, then their user data. */
    connection_signals[SIGNAL_CONNECTION_EVENT] =
        g_signal_new("connection-event", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, NULL, NULL,
                     g_cclosure_marshal_VOID__OBJECT, G_TYPE_NONE, 1, CON_IC_TYPE_CONNECTION_EVENT);
}

static void con_ic_connection_init(ConIcConnection* connection)
{
    connection->automatic_events = FALSE;
    /* Prepending means that newer connections come earlier among the automatic listeners. */
    live_connections = g_slist_prepend(live_connections, connection);
}

ConIcConnection* con_ic_connection_new(void)
{
    daemon_init();
    return g_object_new(CON_IC_TYPE_CONNECTION, NULL);
}

gboolean con_ic_connection_connect(ConIcConnection* connection, ConIcConnectFlags flags)
{
    g_return_val_if_fail(connection != NULL, FALSE);
    return request_link(connection, NULL, flags);
}

gboolean con_ic_connection_connect_by_id(ConIcConnection* connection, const gchar* id, ConIcConnectFlags flags)
{
    g_return_val_if_fail(connection != NULL && id != NULL, FALSE);
    return request_link(connection, id, flags);
}

/* Drops whatever link is up, including one that another connection object requested. */
gboolean con_ic_connection_disconnect(ConIcConnection* connection)
{
    g_return_val_if_fail(connection != NULL, FALSE);
    return drop_link(connection, NULL);
}

gboolean con_ic_connection_disconnect_by_id(ConIcConnection* connection, const gchar* id)
{
    g_return_val_if_fail(connection != NULL && id != NULL, FALSE);
    return drop_link(connection, id);
}

/* Host and port of http_proxy; FALSE when it is unset or names no host. */
static gboolean read_proxy(gint* port)
{
    /* The environment is read again on each call, so a changed http_proxy takes effect at once. */
    const char* env = getenv("http_proxy");
    const char* p;
    const char* end;
    gchar* host;
    /* Clears the previous result, and NULL also serves below as the sign that the host is not in
       the list yet. */
    proxy_host = NULL;
    if (env == NULL || *env == '\0')
        return FALSE;
    p = strstr(env, "://");
    p = p != NULL ? p + 3 : env;
    end = p + strcspn(p, ":/");
    if (end == p)
        return FALSE;
    /* Every host handed out is kept: it stays valid after the next call. */
    host = g_strndup(p, (gsize)(end - p));
    /* Created without a free function, since its strings are meant to outlive every caller's use
       of them. */
    if (proxy_hosts == NULL)
        proxy_hosts = g_ptr_array_new();
    /* Reusing an equal host keeps repeated calls from adding a new string each time. */
    for (guint i = 0; i < proxy_hosts->len && proxy_host == NULL; ++i) {
        if (strcmp(g_ptr_array_index(proxy_hosts, i), host) == 0)
            proxy_host = g_ptr_array_index(proxy_hosts, i);
    }
    if (proxy_host == NULL) {
        g_ptr_array_add(proxy_hosts, host);
        proxy_host = host;
    } else {
        g_free(host);
    }
    *port = 8080;
    /* Requiring a digit keeps strtol from accepting a sign or spaces. Values outside 1 to 65535,
       such as 0 or 70000, fall back to 8080. */
    if (*end == ':' && end[1] >= '0' && end[1] <= '9') {
        long value = strtol(end + 1, NULL, 10);
        *port = value > 0 && value < 65536 ? (gint)value : 8080;
    }
    return TRUE;
}

ConIcProxyMode con_ic_connection_get_proxy_mode(ConIcConnection* connection)
{
    gint port;
    (void)connection;
    return read_proxy(&port) ? CON_IC_PROXY_MODE_MANUAL : CON_IC_PROXY_MODE_NONE;
}

/* NULL for protocols other than HTTP or without a configured proxy. The string is not the caller's
   to free. */
const gchar* con_ic_connection_get_proxy_host(ConIcConnection* connection, ConIcProxyProtocol protocol)
{
    gint port;
    (void)connection;
    if (protocol != CON_IC_PROXY_PROTOCOL_HTTP || !read_proxy(&port))
        return NULL;
    return proxy_host;
}

/* 0 means that no proxy applies, under the same conditions that give a NULL host. */
gint con_ic_connection_get_proxy_port(ConIcConnection* connection, ConIcProxyProtocol protocol)
{
    gint port = 0;
    (void)connection;
    if (protocol != CON_IC_PROXY_PROTOCOL_HTTP || !read_proxy(&port))
        return 0;
    return port;
}

/* The caller owns both the list and one reference to each element, and releases them with
   g_slist_free_full and g_object_unref. */
GSList* con_ic_connection_get_all_iaps(ConIcConnection* connection)
{
    GSList* list = NULL;
    guint i;
    (void)connection;
    daemon_init();
    /* Walking backwards while prepending keeps the order of daemon_iaps without searching for the
       list's end. */
    for (i = daemon_iaps->len; i > 0; --i) {
        ConIcIap* iap = g_object_new(CON_IC_TYPE_IAP, NULL);
        iap->id = g_strdup(g_ptr_array_index(daemon_iaps, i - 1));
        iap->name = g_strdup(iap->id);
        list = g_slist_prepend(list, iap);
    }
    return list;
}

/* ---- the device's network */

gboolean con_ic_network_available(void)
{
    /* Either switch takes the network away; the variable counts only when it is exactly "1". */
    const char* offline = getenv("KESTROVA_CONIC_OFFLINE");
    return !daemon_offline && (offline == NULL || strcmp(offline, "1") != 0);
}

/* ---- stand-in controls */

void con_ic_standin_reset(void)
{
    daemon_init();
    /* Each source is removed before its answer is freed, so answer_due cannot run on freed memory. */
    while (pending_answers != NULL) {
        Answer* answer = pending_answers->data;
        pending_answers = g_slist_delete_link(pending_answers, pending_answers);
        g_source_remove(answer->source);
        answer_free(answer);
    }
    /* Shrinking the array frees the old ids through its free function. */
    g_ptr_array_set_size(daemon_iaps, 0);
    g_ptr_array_add(daemon_iaps, g_strdup("standin-iap"));
    /* The link vanishes without an event. Existing connection objects and their automatic_events
       settings are kept. */
    g_free(link_id);
    link_id = NULL;
    daemon_mode = CON_IC_STANDIN_CONNECT;
    daemon_delay_ms = 0;
    daemon_offline = FALSE;
    connect_count = 0;
    disconnect_count = 0;
}

/* Read when a request is made; answers already pending keep their outcome. */
void con_ic_standin_set_mode(ConIcStandinMode mode)
{
    daemon_mode = mode;
}

/* Applies to answers posted from now on; disconnections and automatically triggered reports ignore
   it. */
void con_ic_standin_set_delay(guint delay_ms)
{
    daemon_delay_ms = delay_ms;
}

/* Copies a NULL-terminated array. NULL or an empty array leaves no known access point, and a link
   already up is not affected. */
void con_ic_standin_set_iaps(const gchar* const* ids)
{
    daemon_init();
    g_ptr_array_set_size(daemon_iaps, 0);
    for (; ids != NULL && *ids != NULL; ++ids)
        g_ptr_array_add(daemon_iaps, g_strdup(*ids));
}

/* Simulates losing the link from outside. The event is emitted before this returns, goes only to
   connections with automatic events, and does not raise disconnect_count. */
void con_ic_standin_drop_link(void)
{
    gchar* old;
    daemon_init();
    if (link_id == NULL)
        return;
    old = link_id;
    /* Cleared before the event so that handlers asking for the link find none. */
    link_id = NULL;
    emit_event(NULL, TRUE, CON_IC_STATUS_DISCONNECTED, old, CON_IC_CONNECTION_ERROR_NONE);
    g_free(old);
}

void con_ic_standin_set_offline(gboolean offline)
{
    /* Set before the link drops, so a handler that reconnects at once already finds the network
       gone. */
    daemon_offline = offline;
    if (offline)
        con_ic_standin_drop_link();
}

/* NULL while no link is up. The string is borrowed and becomes invalid when the link changes. */
const gchar* con_ic_standin_link(void)
{
    return link_id;
}

/* Includes requests that were refused, failed or left unanswered since the last reset. */
guint con_ic_standin_connect_count(void)
{
    return connect_count;
}

/* Counts calls, including those that found no matching link. */
guint con_ic_standin_disconnect_count(void)
{
    return disconnect_count;
}
