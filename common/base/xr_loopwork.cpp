// XrLoopWork: timed, named scopes of main-loop work.
#include "common/base/xr_loopwork.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

long long steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<long long (*)()> g_clock{&steady_ns};

long long now_ns() { return g_clock.load(std::memory_order_relaxed)(); }

// Work shorter than this is not named (no string is built for it).
constexpr double named_from_ms = 1.0;

struct LoopWorkState {
    std::atomic<bool> on{false}; // read by any thread that opens a scope
    std::thread::id main;        // set before on; scopes on other threads are not measured
    XrLoopWork* innermost = nullptr;
    XrLoopWork::Piece longest;
    long long taken_ns = 0; // when take_longest() was last called
};

LoopWorkState& state()
{
    static LoopWorkState s;
    return s;
}

std::string demangled(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

XrLoopWork::XrLoopWork(const char* kind, const char* name)
    : m_kind(kind), m_name(name), m_on(state().on && std::this_thread::get_id() == state().main)
{
    if (!m_on)
        return;
    m_start_ns = now_ns();
    m_parent = state().innermost;
    state().innermost = this;
}

XrLoopWork::XrLoopWork(const char* kind, const std::type_info& type) : XrLoopWork(kind)
{
    m_type = &type;
}

XrLoopWork::~XrLoopWork()
{
    if (!m_on)
        return;
    LoopWorkState& s = state();
    s.innermost = m_parent;
    const long long now = now_ns();
    const double ms = static_cast<double>(now - m_start_ns) / 1e6;
    if (ms < named_from_ms)
        return;
    if (m_parent != nullptr) {
        if (ms > m_parent->m_child_ms) {
            m_parent->m_child_ms = ms;
            m_parent->m_child = label();
        }
        // Begun after the last take inside a scope open since before it: a
        // nested loop's work (a modal dialog's, say), which held that loop.
        if (m_start_ns >= s.taken_ns && m_parent->m_start_ns < s.taken_ns && ms > s.longest.ms) {
            const XrLoopWork* outer = m_parent;
            while (outer->m_parent != nullptr)
                outer = outer->m_parent;
            s.longest.ms = ms;
            s.longest.name = outer->own_name() + " > " + label();
        }
    } else {
        // Of work that ran a nested loop, only what followed its last tick.
        const double since_take = static_cast<double>(now - std::max(m_start_ns, s.taken_ns)) / 1e6;
        if (since_take > s.longest.ms) {
            s.longest.ms = since_take;
            s.longest.name = label();
        }
    }
}

std::string XrLoopWork::own_name() const
{
    std::string text = m_kind;
    if (m_type != nullptr)
        text.append(" ").append(demangled(*m_type));
    else if (m_name != nullptr && *m_name != '\0')
        text.append(" ").append(m_name);
    return text;
}

std::string XrLoopWork::label() const
{
    std::string text = own_name();
    const double ms = static_cast<double>(now_ns() - m_start_ns) / 1e6;
    // The inner work that took most of this one names it further.
    if (!m_child.empty() && m_child_ms * 2 >= ms)
        text.append(" > ").append(m_child);
    return text;
}

void XrLoopWork::set_enabled(bool on)
{
    state().main = std::this_thread::get_id();
    state().on = on;
}

bool XrLoopWork::enabled() { return state().on; }

void XrLoopWork::set_clock(long long (*now)()) { g_clock = now != nullptr ? now : &steady_ns; }

std::string XrLoopWork::running()
{
    const LoopWorkState& s = state();
    if (!s.on || std::this_thread::get_id() != s.main || s.innermost == nullptr)
        return std::string();
    const XrLoopWork* outer = s.innermost;
    while (outer->m_parent != nullptr)
        outer = outer->m_parent;
    std::string text = outer->own_name();
    if (outer != s.innermost)
        text.append(" > ").append(s.innermost->own_name());
    return text;
}

XrLoopWork::Piece XrLoopWork::take_longest()
{
    Piece out = std::move(state().longest);
    state().longest = Piece();
    state().taken_ns = now_ns();
    return out;
}
