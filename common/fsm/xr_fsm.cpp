/*
 * Schedules cooperative threads, which advance by calls of step(), inside an event loop.
 * activate() puts a thread in the ready queue of its priority, XrFsm::run() takes it out and steps
 * it, and the result decides whether it goes on, queues again, ends or rests until something
 * activates it. Async callbacks and XrFsmWaitQueue make resting threads ready and then call run(),
 * which returns at once if a run is already under way. The queue links lie in the thread itself,
 * so it can be in only one queue at a time.
 */
#include "common/fsm/xr_fsm.h"

#include "common/base/xr_loopwork.h"
#include "common/container/xr_defs.h"
#include "common/os/xr_eventloop.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ctime>

const char* xr_fsm_result_name(XrFsmResult result)
{
    switch (result) {
    case XR_FSM_CONTINUE:
        return "continue";
    case XR_FSM_YIELD:
        return "yield";
    case XR_FSM_FINISH:
        return "finish";
    case XR_FSM_SUSPEND:
        return "suspend";
    default:
        return "<\?\?\?>";
    }
}

namespace {

std::int64_t clock_us(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    // Whole microseconds, the remainder cut off: 2 s and 5000900 ns give 2005000.
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// One run's budget of the calling thread's processor time, which other work
// on the machine does not stretch. Reading that clock is a system call; the
// monotonic clock is read in the process (vDSO). As a thread's processor time
// cannot grow faster than the monotonic clock, the processor clock is read
// again only once the monotonic clock has advanced by what was left.
class RunBudget {
public:
    explicit RunBudget(std::int64_t& reads_) : reads(reads_) {}
    void start()
    {
        cpu_start = processor_us();
        check_at = clock_us(CLOCK_MONOTONIC) + XrFsm::max_run_us;
    }
    bool spent()
    {
        const std::int64_t now = clock_us(CLOCK_MONOTONIC);
        if (now < check_at)
            return false;
        // If a run had 10000 us and has used 3000 us of processor time, 7000 us are left, and the
        // processor clock is not read again until the monotonic clock has moved on by 7000 us.
        const std::int64_t left = XrFsm::max_run_us - (processor_us() - cpu_start);
        check_at = now + left;
        return left <= 0;
    }

private:
    std::int64_t processor_us()
    {
        ++reads;
        return clock_us(CLOCK_THREAD_CPUTIME_ID);
    }

    std::int64_t& reads;
    std::int64_t cpu_start = 0;
    std::int64_t check_at = 0; // on the monotonic clock
};

} // namespace

// ---- XrFsmQueue

XrFsmQueue::~XrFsmQueue()
{
    // Only unlinks the threads, it does not delete them. Their thread_queue becomes null, so a
    // thread that outlives the queue does not reach back into it.
    while (head != nullptr)
        remove(head);
}

void XrFsmQueue::add(XrFsmThread* thread)
{
    XR_ASSERT(thread->thread_next == 0);
    XR_ASSERT(thread->thread_prev == 0);
    XR_ASSERT(thread->thread_queue == 0);
    link(thread, nullptr);
}

void XrFsmQueue::add_head(XrFsmThread* thread)
{
    XR_ASSERT(thread->thread_next == 0);
    XR_ASSERT(thread->thread_prev == 0);
    XR_ASSERT(thread->thread_queue == 0);
    link(thread, head);
}

// Inserts before next, or at the end when next is null. The two ends have no neighbour to update,
// so head or tail is set instead; in an empty queue both are.
void XrFsmQueue::link(XrFsmThread* thread, XrFsmThread* next)
{
    XrFsmThread* prev = next != nullptr ? next->thread_prev : tail;
    thread->thread_prev = prev;
    thread->thread_next = next;
    if (prev != nullptr)
        prev->thread_next = thread;
    else
        head = thread;
    if (next != nullptr)
        next->thread_prev = thread;
    else
        tail = thread;
    thread->thread_queue = this;
}

void XrFsmQueue::remove(XrFsmThread* thread)
{
    // These checks catch a thread that is not in this queue before the links are changed.
    if (thread->thread_next != nullptr)
        XR_ASSERT(thread->thread_next->thread_prev == thread);
    else
        XR_ASSERT(tail == thread);
    if (thread->thread_prev != nullptr)
        XR_ASSERT(thread->thread_prev->thread_next == thread);
    else
        XR_ASSERT(head == thread);
    if (thread->thread_next != nullptr)
        thread->thread_next->thread_prev = thread->thread_prev;
    else
        tail = thread->thread_prev;
    if (thread->thread_prev != nullptr)
        thread->thread_prev->thread_next = thread->thread_next;
    else
        head = thread->thread_next;
    thread->thread_next = nullptr;
    thread->thread_prev = nullptr;
    // add() asserts that this is null, and the thread's destructor uses it to decide whether it
    // must unlink itself.
    thread->thread_queue = nullptr;
}

XrFsmThread* XrFsmQueue::take_head()
{
    XrFsmThread* thread = head;
    if (thread != nullptr)
        remove(thread);
    return thread;
}

// ---- XrFsm

XrFsm::~XrFsm()
{
    XR_ASSERT(active[0].get_head() == 0);
    XR_ASSERT(active[1].get_head() == 0);
    XR_ASSERT(!running);
    if (resume_source != 0)
        g_source_remove(resume_source);
    // Zero-delay callbacks posted to this scheduler must not fire later.
    if (xr_global_event_loop != nullptr)
        xr_global_event_loop->remove_timeout(this, nullptr);
}

void XrFsm::add_active(XrFsmThread* thread)
{
    XR_ASSERT_MSG(thread->get_priority() < 2, "priority < 2");
    XR_ASSERT_MSG(thread->get_priority() >= 0, "priority >= 0");
    active[thread->get_priority()].add(thread);
}

void XrFsm::execute(XrEventloopBase*, void*)
{
    run();
}

gboolean XrFsm::resume(gpointer data)
{
    auto* fsm = static_cast<XrFsm*>(data);
    XrLoopWork work("fsm resume");
    // Cleared before the run, because run() schedules a new source only when this is 0. Returning
    // FALSE removes the source that has just fired.
    fsm->resume_source = 0;
    // Another run may have emptied the queues (and told the idle listener).
    if (fsm->has_ready_threads())
        fsm->run();
    return FALSE;
}

void XrFsm::run()
{
    // A call from inside a step ends here; the outer loop picks up whatever that step made ready.
    if (running)
        return;
    running = true;
    int steps = 0;
    RunBudget budget(processor_clock_reads);
    for (;;) {
        // Priority 0 is tried first for every thread taken, so a thread of priority 1 gets its
        // turn only while no other is ready at 0.
        XrFsmThread* thread = active[0].take_head();
        if (thread == nullptr)
            thread = active[1].take_head();
        if (thread == nullptr) {
            // Cleared before the listener is called, so that it may start a new run itself.
            running = false;
            if (idle_listener != nullptr)
                idle_listener->fsm_idle();
            return;
        }
        XrFsmResult result;
        do {
            // The budget starts with the first step, so a run with a ready thread makes at least
            // one. The limits are tested between steps only; a step that takes long is not
            // interrupted.
            if (steps == 0) {
                budget.start();
            } else if (steps == max_steps_per_run || budget.spent()) {
                // Hand the main loop back; the thread goes on first later.
                active[thread->get_priority()].add_head(thread);
                running = false;
                // At idle priority, events already waiting in the main loop go first. One pending
                // source is enough, however many runs stop early.
                if (resume_source == 0)
                    resume_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, resume, this, nullptr);
                return;
            }
            ++steps;
            XrLoopWork work("fsm", typeid(*thread));
            result = thread->step();
        } while (result == XR_FSM_CONTINUE);
        // A yielding thread goes to the end of its queue, behind others of its priority. A
        // suspended one goes into no queue here. The thread is not touched after finished().
        if (result == XR_FSM_YIELD)
            add_active(thread);
        else if (result == XR_FSM_FINISH)
            thread->finished();
    }
}

// ---- XrFsmThread

XrFsmThread::XrFsmThread(XrFsm* fsm_, const char* name_) : fsm(fsm_)
{
    char text[513];
    auto address = reinterpret_cast<std::uintptr_t>(this);
    if (name_ != nullptr && *name_ != '\0')
        std::snprintf(text, sizeof(text), "%s:%08" PRIxPTR, name_, address);
    else
        std::snprintf(text, sizeof(text), "%08" PRIxPTR, address);
    name = XrString(text);
    if (fsm != nullptr)
        ++fsm->threads;
}

XrFsmThread::~XrFsmThread()
{
    if (fsm != nullptr)
        --fsm->threads;
    if (thread_queue != nullptr)
        thread_queue->remove(this);
    // A posted callback carries this pointer, so those still pending are taken out of the loop
    // before the object goes.
    if (posted_callbacks > 0)
        posted_loop->remove_timeout(&eloop_handler, this);
}

void XrFsmThread::activate()
{
    fsm->add_active(this);
}

XrFsmResult XrFsmThread::take_wait_result()
{
    // The flag still being set means that the callback has not come: the thread suspends, and
    // clearing the flag tells thread_async_callback to activate it later. If the callback came
    // during the step, the flag is already clear and the thread goes on at once.
    if (thread_async_wait) {
        thread_async_wait = false;
        return XR_FSM_SUSPEND;
    }
    return XR_FSM_CONTINUE;
}

void XrFsmThread::thread_async_callback()
{
    XR_ASSERT(thread_in_async_call);
    thread_in_async_call = false;
    if (thread_async_wait) {
        // The step that started the call has not returned yet.
        thread_async_wait = false;
        return;
    }
    activate();
    fsm->run();
}

void XrFsmThread::post_async_callback(XrEventloopBase* loop)
{
    if (loop->add_timeout(0, 0, &eloop_handler, this)) {
        posted_loop = loop;
        // Counted only when the loop accepted the timeout; execute() and cancelled() each take one
        // off again.
        ++posted_callbacks;
    }
}

void XrFsmThread::EloopHandler::cancelled(XrEventloopBase*, void* data)
{
    --static_cast<XrFsmThread*>(data)->posted_callbacks;
}

void XrFsmThread::EloopHandler::execute(XrEventloopBase*, void* data)
{
    auto* thread = static_cast<XrFsmThread*>(data);
    // Counted down first, since the callback may run the scheduler and with it this thread to its
    // end.
    --thread->posted_callbacks;
    thread->thread_async_callback();
}

// ---- XrFsmWaitQueue

void XrFsmWaitQueue::wake_one()
{
    XrFsmThread* thread = take_head();
    if (thread == nullptr)
        return;
    // take_head() has already unlinked the thread, which activate() needs because a ready queue
    // refuses a thread that is still in another queue.
    thread->activate();
    fsm->run();
}

void XrFsmWaitQueue::wake_all()
{
    if (head == nullptr)
        return;
    // All waiting threads are made ready before any of them runs, so one that waits here again
    // during the run is not woken twice by the same call.
    while (XrFsmThread* thread = take_head())
        thread->activate();
    fsm->run();
}

bool post_immediate_callback(XrEventHandler* handler, XrEventloopBase* loop)
{
    // The null data matches the remove_timeout call in the destructor of XrFsm, which withdraws
    // callbacks posted with the scheduler as their handler.
    return loop->add_timeout(0, 0, handler, nullptr);
}
