/*
 * Takes a map check through three stages of the main loop: a delay timer, sliced background work
 * and an idle report to the owner. The callbacks hold a bare this, so a new map, a closing map and
 * the destructor go through stop().
 */
#include "apps/apps_common/xr_mapcheckrunner.h"

#include <glib.h>

#include <utility>

#include "common/os/xr_slicedwork.h"
#include "common/update/xr_mapwholecheck.h"

XrMapCheckRunner::XrMapCheckRunner(Ended ended, unsigned delay_ms) : m_ended(std::move(ended)), m_delay_ms(delay_ms)
{
}

XrMapCheckRunner::~XrMapCheckRunner()
{
    stop();
}

void XrMapCheckRunner::map_opened(const std::string& folder)
{
    stop();
    m_folder = folder;
    m_timer = g_timeout_add_full(
        G_PRIORITY_LOW, m_delay_ms,
        [](gpointer data) {
            auto* self = static_cast<XrMapCheckRunner*>(data);
            // Returning G_SOURCE_REMOVE destroys the source, so stop() must not find its id.
            self->m_timer = 0;
            self->begin();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void XrMapCheckRunner::map_closing()
{
    stop();
}

bool XrMapCheckRunner::pending() const
{
    return m_timer != 0 || m_report != 0 || (m_work && m_work->running());
}

void XrMapCheckRunner::stop()
{
    if (m_timer != 0)
        g_source_remove(m_timer);
    if (m_report != 0)
        g_source_remove(m_report);
    m_timer = m_report = 0;
    // The work goes first, as its slices use m_check.
    m_work.reset();
    m_check.reset();
}

void XrMapCheckRunner::begin()
{
    m_check = std::make_unique<XrMapWholeCheck>(m_folder);
    m_work = std::make_unique<XrSlicedWork>("whole map check", [this] { return step(); }, XrSlicedWork::BACKGROUND);
    m_work->start();
}

bool XrMapCheckRunner::step()
{
    if (m_check->step())
        return true;
    // Told from a source of its own, after the slice: the owner may close
    // the map, which ends this runner's work.
    m_report = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            auto* self = static_cast<XrMapCheckRunner*>(data);
            self->m_report = 0;
            // Moved out first: m_ended may open another map, and stop() would then destroy the
            // check being read.
            const std::unique_ptr<XrMapWholeCheck> check = std::move(self->m_check);
            self->m_work.reset();
            self->m_ended(*check);
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    return false;
}
