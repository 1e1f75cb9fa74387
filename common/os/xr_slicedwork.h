// Work done a slice at a time on the main loop: a step is called again and
// again, for about SLICE_MS a slice, while the loop is idle (input, timers
// and drawing come first), until it says it is done or the object goes.
// Long work on what a person keeps (a list of 100,000 rows) so never holds
// the loop.
#pragma once

#include <functional>

class XrSlicedWork {
public:
    static constexpr int SLICE_MS = 20;

    // Where the work's slices stand: after input, timers and drawing
    // (NORMAL), or also after every other piece of idle work (BACKGROUND:
    // work nobody waits for).
    enum Priority { NORMAL, BACKGROUND };

    // step: does a little and returns true while there is more to do; it
    // never deletes this object.
    // name: the work's name in the main loop's work report (a literal).
    XrSlicedWork(const char* name, std::function<bool()> step, Priority priority = NORMAL);
    // Stops the work where it is.
    ~XrSlicedWork();
    XrSlicedWork(const XrSlicedWork&) = delete;
    XrSlicedWork& operator=(const XrSlicedWork&) = delete;

    // Runs a first slice now, then the rest from the loop.
    void start();
    bool running() const { return m_source != 0; }
    // Runs what is left at once (for a caller that needs all of it now).
    void finish();

private:
    static int run(void* work);
    // One slice; false when the work is done.
    bool slice();

    const char* m_name;
    std::function<bool()> m_step;
    Priority m_priority;
    unsigned m_source = 0;
    bool m_done = false;
};

// Work left to the main loop once its owner has gone (freeing the rows of a
// list of 100,000, say): step() is called a slice at a time while the loop
// is idle, before any XrSlicedWork, until it returns false; the jobs run in
// the order handed over. A job left at exit is destroyed without running:
// what it holds is to free itself then.
void xr_finish_later(const char* name, std::function<bool()> step);
