/*
 * Tests a process-wide registry from names to object pointers, and observables that call their
 * listeners in order. The registry outlives a single test, so the tests use names of their own and
 * unregister them before they end; a name must be freed before it can be registered again. The
 * observable tests use recorders that log each call and can run one action from inside it, which
 * is how the list gets changed, or a second notification started, in the middle of a round.
 */
#include "common/base/xr_singleton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Service : XrSingleton {
    int id = 0;
};

// GoogleTest runs suites named *DeathTest ahead of the others, and this test stands before the one
// in its suite that registers a name, so the child process starts without registrations. Its exit
// code carries the outcome back to the parent.
TEST(SingletonDeathTest, LookupBeforeAnyRegistrationIsNull)
{
    // A fresh process: nothing was ever registered there.
    EXPECT_EXIT(
        {
            const bool ok = XrSingleton::get_instance(XrString(L"XrMapProvider")) == nullptr;
            XrSingleton::set_instance(XrString(L"XrMapProvider"), nullptr); // no registry: nothing to do
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Singleton, RegisterLookUpUnregister)
{
    Service a, b;
    XrSingleton::set_instance(L"RegA", &a);
    XrSingleton::set_instance(L"RegB", &b);
    EXPECT_EQ(XrSingleton::get_instance(L"RegA"), &a);
    EXPECT_EQ(XrSingleton::get_instance(L"RegB"), &b);
    EXPECT_EQ(XrSingleton::get_instance(L"RegC"), nullptr);
    EXPECT_EQ(XrSingleton::get_instance(L"rega"), nullptr) << "names are case-sensitive";

    XrSingleton::set_instance(L"RegA", nullptr);
    EXPECT_EQ(XrSingleton::get_instance(L"RegA"), nullptr);
    EXPECT_EQ(XrSingleton::get_instance(L"RegB"), &b);

    // Registering the name again after unregistering it succeeds.
    XrSingleton::set_instance(L"RegA", &b);
    EXPECT_EQ(XrSingleton::get_instance(L"RegA"), &b);
    XrSingleton::set_instance(L"RegA", nullptr);
    XrSingleton::set_instance(L"RegB", nullptr);
}

TEST(Singleton, UnregisteringAnUnknownNameDoesNothing)
{
    Service a;
    XrSingleton::set_instance(L"Known", &a);
    XrSingleton::set_instance(L"NeverRegistered", nullptr);
    EXPECT_EQ(XrSingleton::get_instance(L"Known"), &a);
    XrSingleton::set_instance(L"Known", nullptr);
}

TEST(Singleton, ManyNamesSurviveRegistryGrowth)
{
    // The registry starts with 17 slots; 60 names make it grow twice.
    std::vector<Service> services(60);
    // The vector has its full size before the loop because the registry holds pointers to its
    // elements; growing it later would leave them dangling.
    for (int i = 0; i < 60; ++i) {
        services[i].id = i;
        XrSingleton::set_instance(XrString(("Service" + std::to_string(i)).c_str()), &services[i]);
    }
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(XrSingleton::get_instance(XrString(("Service" + std::to_string(i)).c_str())), &services[i]);
    // The even names go and the odd ones must still be found, so a removal from the grown table
    // may not hide other entries.
    for (int i = 0; i < 60; i += 2)
        XrSingleton::set_instance(XrString(("Service" + std::to_string(i)).c_str()), nullptr);
    for (int i = 0; i < 60; ++i) {
        void* expected = (i % 2 == 0) ? nullptr : &services[i];
        EXPECT_EQ(XrSingleton::get_instance(XrString(("Service" + std::to_string(i)).c_str())), expected) << i;
    }
    for (int i = 1; i < 60; i += 2)
        XrSingleton::set_instance(XrString(("Service" + std::to_string(i)).c_str()), nullptr);
}

TEST(SingletonDeathTest, SecondRegistrationOfANameIsFatal)
{
    Service a, b;
    XrSingleton::set_instance(L"Twice", &a);
    // The pattern is matched against the child's error output. The optional spaces accept both
    // ways in which compilers print a reference or pointer parameter.
    EXPECT_DEATH(XrSingleton::set_instance(L"Twice", &b),
                 "static void XrSingleton::set_instance\\(const XrString ?&, void ?\\*\\): Assertion "
                 "`l_singletons->num_items_for_key\\( name \\) == 0' failed");
    // The failing call ran in a child process, so this process still has the first registration
    // and must remove it.
    EXPECT_EQ(XrSingleton::get_instance(L"Twice"), &a);
    XrSingleton::set_instance(L"Twice", nullptr);
}

// Observables ---------------------------------------------------------------

struct Listener {
    virtual ~Listener() = default;
    virtual void changed(int value) = 0;
};

struct Provider : XrObservable<Listener> {
    void fire(int value) { notify_listeners(&Listener::changed, value); }
};

struct Recorder : Listener {
    Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void changed(int value) override
    {
        // Logged before the action runs, so in a nested notification the outer call appears ahead
        // of the inner ones.
        log.push_back(name + ":" + std::to_string(value));
        if (action) {
            // One-shot: taken out before it runs, so it may set a new one.
            std::function<void()> once = std::move(action);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly for
            // the test of action to be reliable at the next call.
            action = nullptr;
            once();
        }
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> action; // run once, at the next call
};

using Log = std::vector<std::string>;

TEST(Observable, ListenersAreCalledInOrderOfAddition)
{
    Log log;
    Recorder a("a", log), b("b", log), c("c", log);
    Provider p;
    p.add_listener(&a);
    p.add_listener(nullptr); // ignored
    p.add_listener(&b);
    p.add_listener(&c);
    // The null pointer was not stored, otherwise the count would be 4.
    EXPECT_EQ(p.get_listener_count(), 3);
    p.fire(1);
    EXPECT_EQ(log, (Log{"a:1", "b:1", "c:1"}));

    log.clear();
    p.remove_listener(&b);
    p.fire(2);
    EXPECT_EQ(log, (Log{"a:2", "c:2"}));
    EXPECT_EQ(p.get_listener(0), &a);
    EXPECT_EQ(p.get_listener(1), &c);
}

TEST(Observable, RemoveTakesTheFirstEqualEntry)
{
    Log log;
    Recorder a("a", log), b("b", log), absent("x", log);
    Provider p;
    p.add_listener(&a);
    p.add_listener(&b);
    p.add_listener(&a);
    // The list a, b, a becomes b, a: a listener added twice has two entries, and one removal takes
    // one of them.
    p.remove_listener(&a);
    p.fire(0);
    EXPECT_EQ(log, (Log{"b:0", "a:0"}));
    p.remove_listener(&absent); // not listed: nothing happens
    EXPECT_EQ(p.get_listener_count(), 2);
}

TEST(Observable, RemovalDuringNotification)
{
    // Table of who removes whom while being notified.
    struct Case {
        const char* what;
        int remover;  // index of the listener that acts
        int removed;  // index it removes
        Log first;    // calls of the notification during which it happens
        Log second;   // calls of the next notification
    } cases[] = {
        {"itself", 1, 1, {"0:1", "1:1", "2:1", "3:1"}, {"0:2", "2:2", "3:2"}},
        {"a later one", 1, 2, {"0:1", "1:1", "3:1"}, {"0:2", "1:2", "3:2"}},
        {"an earlier one", 2, 0, {"0:1", "1:1", "2:1", "3:1"}, {"1:2", "2:2", "3:2"}},
        {"the last one", 0, 3, {"0:1", "1:1", "2:1"}, {"0:2", "1:2", "2:2"}},
    };
    // In "itself", closing the gap at once would move 2 into the place of 1 and the round could
    // pass over it. In "a later one", 2 has not been reached yet and is skipped. In "an earlier
    // one", 0 has already been called, so it is missing from the second log only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        std::vector<std::unique_ptr<Recorder>> r;
        Provider p;
        for (int i = 0; i < 4; ++i) {
            r.push_back(std::make_unique<Recorder>(std::to_string(i), log));
            p.add_listener(r.back().get());
        }
        Recorder* victim = r[c.removed].get();
        Recorder* actor = r[c.remover].get();
        // Removal only takes the listener off the list; r still owns the recorder, so no object is
        // destroyed during the round.
        actor->action = [&p, victim] { p.remove_listener(victim); };
        p.fire(1);
        EXPECT_EQ(log, c.first);
        EXPECT_EQ(p.get_listener_count(), 3);
        log.clear();
        p.fire(2);
        EXPECT_EQ(log, c.second);
    }
}

TEST(Observable, ListenerAddedDuringNotificationWaitsForTheNextOne)
{
    Log log;
    Recorder a("a", log), b("b", log);
    Provider p;
    p.add_listener(&a);
    a.action = [&] { p.add_listener(&b); };
    p.fire(1);
    EXPECT_EQ(log, (Log{"a:1"}));
    log.clear();
    p.fire(2);
    EXPECT_EQ(log, (Log{"a:2", "b:2"}));
}

// A listener put first is told before those added earlier; one put first
// while a notification runs is told from the next one on, after the others.
TEST(Observable, ListenerPutFirstIsToldFirst)
{
    Log log;
    Recorder a("a", log), b("b", log), c("c", log);
    Provider p;
    p.add_listener(&a);
    p.add_listener(&b);
    p.add_listener_first(&c);
    p.add_listener_first(nullptr); // ignored
    p.fire(1);
    EXPECT_EQ(log, (Log{"c:1", "a:1", "b:1"}));

    log.clear();
    Recorder d("d", log);
    a.action = [&] { p.add_listener_first(&d); };
    p.fire(2);
    EXPECT_EQ(log, (Log{"c:2", "a:2", "b:2"}));
    log.clear();
    p.fire(3);
    EXPECT_EQ(log, (Log{"c:3", "a:3", "b:3", "d:3"}));
}

TEST(Observable, NestedNotificationKeepsHolesUntilTheOuterOneEnds)
{
    Log log;
    Recorder a("a", log), b("b", log), c("c", log);
    Provider p;
    p.add_listener(&a);
    p.add_listener(&b);
    p.add_listener(&c);
    // a fires again from inside; b removes c during the inner round.
    a.action = [&] {
        b.action = [&] { p.remove_listener(&c); };
        p.fire(2);
    };
    // The outer round logs a:1, then a's action starts round 2, which logs a:2 and b:2. There b
    // removes c, so the inner round ends without it, and the outer round goes on with b:1 and
    // skips c as well. The action of a was taken out before it ran, so a:2 does not start a third
    // round.
    p.fire(1);
    EXPECT_EQ(log, (Log{"a:1", "a:2", "b:2", "b:1"}));
    EXPECT_EQ(p.get_listener_count(), 2);
}

} // namespace
