#include "common/os/xr_slicedwork.h"

#include <glib.h>

#include <deque>
#include <utility>

#include "common/base/xr_loopwork.h"

XrSlicedWork::XrSlicedWork(const char* name, std::function<bool()> step, Priority priority)
    : m_name(name), m_step(std::move(step)), m_priority(priority)
{
}

XrSlicedWork::~XrSlicedWork()
{
    if (m_source != 0)
        g_source_remove(m_source);
}

void XrSlicedWork::start()
{
    if (m_done || m_source != 0)
        return;
    if (!slice()) {
        m_done = true;
        return;
    }
    // Below input, timers and drawing: the loop does its own work first.
    m_source = g_idle_add_full(m_priority == BACKGROUND ? G_PRIORITY_LOW : G_PRIORITY_DEFAULT_IDLE,
                               reinterpret_cast<GSourceFunc>(&XrSlicedWork::run), this, nullptr);
}

void XrSlicedWork::finish()
{
    if (m_source != 0) {
        g_source_remove(m_source);
        m_source = 0;
    }
    while (!m_done && m_step())
        ;
    m_done = true;
}

bool XrSlicedWork::slice()
{
    XrLoopWork work("sliced", m_name);
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(SLICE_MS) * 1000;
    do {
        if (!m_step())
            return false;
    } while (g_get_monotonic_time() < end);
    return true;
}

int XrSlicedWork::run(void* work)
{
    auto* self = static_cast<XrSlicedWork*>(work);
    if (self->slice())
        return G_SOURCE_CONTINUE;
    // Done: the source ends with this call.
    self->m_source = 0;
    self->m_done = true;
    return G_SOURCE_REMOVE;
}

namespace {

struct LaterJob {
    const char* name;
    std::function<bool()> step;
};

std::deque<LaterJob>& later_jobs()
{
    // Jobs left at exit go with it, and what they hold with them.
    static std::deque<LaterJob> jobs;
    return jobs;
}

guint g_later_source = 0;

gboolean run_later(gpointer)
{
    std::deque<LaterJob>& jobs = later_jobs();
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(XrSlicedWork::SLICE_MS) * 1000;
    while (!jobs.empty() && g_get_monotonic_time() < end) {
        // A job the step hands over goes behind: the front stays in place.
        LaterJob& job = jobs.front();
        XrLoopWork work("later", job.name);
        if (!job.step())
            jobs.pop_front();
    }
    if (!jobs.empty())
        return G_SOURCE_CONTINUE;
    g_later_source = 0;
    return G_SOURCE_REMOVE;
}

} // namespace

void xr_finish_later(const char* name, std::function<bool()> step)
{
    later_jobs().push_back(LaterJob{name, std::move(step)});
    // Before sliced work that fills what takes the place of what goes (a
    // window of rows after another): the memory is given back first.
    if (g_later_source == 0)
        g_later_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE - 10, &run_later, nullptr, nullptr);
}
