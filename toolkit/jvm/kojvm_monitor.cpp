// Monitors: entry, exit, wait and notify over the rings of owners and
// waiters kept in the object's lock word.
//
// Each object has one ring of threads (monitor_queue, linked through the
// threads' mon_next/mon_prev): first the contenders, in arrival order, then
// the wait set (threads with KO_JVM_THREAD_F_WAIT_SET). A thread is in at
// most one ring (blocked_on names the object). Threads are green threads of
// one scheduler, so nothing here needs a lock of its own: a thread that does
// not get the monitor is queued and the caller gives up its turn until
// grant() makes it runnable as the owner.
#include "toolkit/jvm/kojvm_internal.h"
#include "toolkit/jvm/kojvm_class.h"

namespace {

KoJvmThread* thr(KoRef r) { return ko_ptr<KoJvmThread>(r); }

// Takes t out of o's ring; the ring's head moves on when t was the head.
void ring_remove(KoJvmObjectRec* o, KoJvmThread* t)
{
    KoJvmThread* head = thr(o->monitor_queue);
    if (!head)
        return;
    if (t->mon_next == ko_ref(t)) {
        o->monitor_queue = 0;
    } else {
        thr(t->mon_prev)->mon_next = t->mon_next;
        thr(t->mon_next)->mon_prev = t->mon_prev;
        if (head == t)
            o->monitor_queue = t->mon_next;
    }
    t->mon_next = t->mon_prev = 0;
    t->blocked_on = 0;
}

// Inserts t before 'before' (null: at the end of the ring).
void ring_insert(KoJvmObjectRec* o, KoJvmThread* t, KoJvmThread* before)
{
    KoJvmThread* head = thr(o->monitor_queue);
    t->blocked_on = ko_ref(o);
    if (!head) {
        t->mon_next = t->mon_prev = ko_ref(t);
        o->monitor_queue = ko_ref(t);
        return;
    }
    KoJvmThread* at = before ? before : head;
    KoJvmThread* prev = thr(at->mon_prev);
    t->mon_next = ko_ref(at);
    t->mon_prev = ko_ref(prev);
    prev->mon_next = ko_ref(t);
    at->mon_prev = ko_ref(t);
    if (before == head)
        o->monitor_queue = ko_ref(t);
}

// The first thread of the wait set: where contenders are inserted, as they
// go before every waiter.
KoJvmThread* first_waiter(KoJvmObjectRec* o)
{
    KoJvmThread* head = thr(o->monitor_queue);
    if (!head)
        return nullptr;
    KoJvmThread* t = head;
    do {
        if (t->flags & KO_JVM_THREAD_F_WAIT_SET)
            return t;
        t = thr(t->mon_next);
    } while (t != head);
    return nullptr;
}

// The thread next in line for the monitor: the head, unless the ring holds
// waiters only.
KoJvmThread* first_contender(KoJvmObjectRec* o)
{
    KoJvmThread* head = thr(o->monitor_queue);
    if (!head || (head->flags & KO_JVM_THREAD_F_WAIT_SET))
        return nullptr;
    return head;
}

// Makes t the owner; a thread back from wait() gets its count and its wait completed.
void grant(KoJvmObjectRec* o, KoJvmThread* t)
{
    o->monitor_owner = ko_ref(t);
    if (t->flags & KO_JVM_THREAD_F_IN_WAIT) {
        t->flags &= ~KO_JVM_THREAD_F_IN_WAIT;
        o->monitor_count = t->saved_count ? t->saved_count : 1;
        ko_jvm_native_complete(nullptr, nullptr, t);
    } else {
        o->monitor_count = 1;
        ko_jvm_make_runnable(t);
    }
}

// The owner gives the monitor up: handed straight to the first contender
// (no barging), or left free.
void release(KoJvmObjectRec* o)
{
    KoJvmThread* next = first_contender(o);
    if (!next) {
        o->monitor_owner = 0;
        o->monitor_count = 0;
        return;
    }
    ring_remove(o, next);
    grant(o, next);
}

} // namespace

// True when t owns o afterwards or is queued for it (the caller compares
// monitor_owner to know which); false when the recursion count (one byte)
// would overflow.
bool ko_jvm_monitor_enter(KoJvmThread* t, KoJvmObjectRec* o)
{
    if (o->monitor_owner == ko_ref(t)) {
        if (o->monitor_count == 255)
            return false;
        ++o->monitor_count;
        return true;
    }
    if (!o->monitor_owner) {
        o->monitor_owner = ko_ref(t);
        o->monitor_count = 1;
        return true;
    }
    ring_insert(o, t, first_waiter(o));
    return true;
}

// The owner leaves one level; a queued contender that gives up (its thread
// ends or throws) leaves the ring. False when t neither owns nor waits for o.
bool ko_jvm_monitor_exit(KoJvmThread* t, KoJvmObjectRec* o)
{
    if (o->monitor_owner == ko_ref(t)) {
        if (--o->monitor_count == 0)
            release(o);
        return true;
    }
    if (t->blocked_on == ko_ref(o)) {
        ring_remove(o, t);
        return true;
    }
    return false;
}

bool ko_jvm_monitor_wait(KoJvmThread* t, KoJvmObjectRec* o)
{
    if (o->monitor_owner != ko_ref(t) || t->blocked_on)
        return false;
    // The whole recursion count is given up and taken back afterwards.
    ++t->wait_seq;
    t->saved_count = o->monitor_count;
    o->monitor_count = 0;
    release(o);
    t->flags |= KO_JVM_THREAD_F_WAIT_SET | KO_JVM_THREAD_F_IN_WAIT;
    ring_insert(o, t, nullptr);
    return true;
}

// Moves the first waiter (or all of them) from the wait set to the
// contenders; with the monitor free the first one gets it at once.
bool ko_jvm_monitor_notify(KoJvmThread* t, KoJvmObjectRec* o, bool all, bool check_owner)
{
    if (check_owner && o->monitor_owner != ko_ref(t))
        return false;
    while (KoJvmThread* w = first_waiter(o)) {
        ring_remove(o, w);
        w->flags &= ~KO_JVM_THREAD_F_WAIT_SET;
        if (!o->monitor_owner)
            grant(o, w);
        else
            ring_insert(o, w, first_waiter(o));
        if (!all)
            break;
    }
    return true;
}

void ko_jvm_monitor_wait_expired(KoJvmThread* t, KoJvmObjectRec* o)
{
    // As if notified: out of the wait set, back as a contender for the monitor.
    ring_remove(o, t);
    t->flags &= ~KO_JVM_THREAD_F_WAIT_SET;
    if (!o->monitor_owner)
        grant(o, t);
    else
        ring_insert(o, t, first_waiter(o));
}
