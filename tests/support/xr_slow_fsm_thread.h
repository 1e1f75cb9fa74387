// A scheduler thread whose every step spends a given processor time of the
// calling thread (not wall time: a loaded machine does not shorten it).
#pragma once

#include <ctime>

#include "common/fsm/xr_fsm.h"

class XrSlowFsmThread : public XrFsmThread {
public:
    // Ends after `last` steps of step_ns each; between them the step answers
    // `between` (go on at once, or yield to the other threads).
    XrSlowFsmThread(XrFsm* fsm, const char* name, long step_ns, int last, XrFsmResult between)
        : XrFsmThread(fsm, name), step_ns(step_ns), last(last), between(between)
    {
    }

    XrFsmResult step() override
    {
        timespec start{}, now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        do
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < step_ns);
        return ++steps == last ? XR_FSM_FINISH : between;
    }

    int steps = 0;

private:
    long step_ns;
    int last;
    XrFsmResult between;
};
