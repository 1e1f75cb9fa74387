// Names the main loop's work for the stall report of the frame probe: a
// scope around each dispatched callback (a timer, a socket, a state-machine
// step, an event) measures it, and the longest outermost scope since the last
// take_longest() says what held the loop. Nested scopes name the inner work
// that took most of the outer one ("timer XrFoo > fsm route-search"). Work of
// a nested loop (begun after the last take inside a scope open since before
// it) counts as the loop's own, named after the open outermost scope
// ("event key-press > event expose > map frame").
// Off until set_enabled(true): a scope then costs one flag test. Only the
// thread that switched it on is measured; scopes on other threads do nothing,
// so no state is shared between threads.
#pragma once

#include <string>
#include <typeinfo>

class XrLoopWork {
public:
    // kind and name must outlive the scope (literals, or a name kept by the
    // object whose work this is); name may be null.
    explicit XrLoopWork(const char* kind, const char* name = nullptr);
    // Named after the dynamic type of an object (demangled only when reported).
    XrLoopWork(const char* kind, const std::type_info& type);
    ~XrLoopWork();
    XrLoopWork(const XrLoopWork&) = delete;
    XrLoopWork& operator=(const XrLoopWork&) = delete;

    static void set_enabled(bool on);
    static bool enabled();
    // The clock the scopes read, in nanoseconds (tests drive one of their
    // own); null gives back the steady clock.
    static void set_clock(long long (*now_ns)());

    struct Piece {
        double ms = 0;
        std::string name;
    };
    // The longest outermost work since the last call (zero and empty when none).
    static Piece take_longest();
    // The work running now: "outermost > innermost" (one name when they are
    // the same scope; empty when none is open or scopes are off).
    static std::string running();

private:
    std::string label() const;
    std::string own_name() const;

    const char* m_kind;
    const char* m_name = nullptr;
    const std::type_info* m_type = nullptr;
    bool m_on;
    long long m_start_ns = 0; // of the steady clock
    XrLoopWork* m_parent = nullptr;
    double m_child_ms = 0;
    std::string m_child;
};
