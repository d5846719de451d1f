/*
 * Tests how the toolkit routes scripted pointer input from a headless backend to windows, and how
 * the run loop waits, binds to threads and copes with handlers that throw or destroy windows. A
 * test scripts input on backend against surface, and only Run() delivers it. Each RecordingWindow
 * appends one string per handler call to its log, and its after hook lets a test act from inside a
 * handler. Loops with several cases clear the logs, often reset the dispatcher, and pause one
 * second between cases so that a click is not joined to the previous case's click as a double
 * click.
 */
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "ToolkitTestSupport.h"
#include "framework/Timers.h"
#include "platform/gfx/View.h"
#include "toolkit/Frame.h"

namespace
{
using Calls = std::vector<std::string>;

// Gives each test a page filling the surface and one target window inside it, each writing to its
// own log, so the logs show which window a point hit.
class DispatchTest : public ToolkitTest
{
public:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        page = MakeRoot(200, 200, 0, 0, &pageLog);
        target = std::make_unique<RecordingWindow>(&log);
        // The cases below show where this lands: a click at surface (15,15) reaches the target as
        // (5,5), so it covers surface x and y 10 through 29.
        target->CreateChildWindow(page.get(), 20, 20, 10, 10);
    }

    // Handler calls of the page, and of the target (plus the sibling in one test), one string
    // each.
    Calls pageLog;
    Calls log;
    std::unique_ptr<RecordingWindow> page;
    // Tests reset this from inside handlers to check that a destroyed window gets no further call.
    std::unique_ptr<RecordingWindow> target;
};

TEST_F(DispatchTest, LeftAndTopEdgesHitRightAndBottomDoNot)
{
    struct Case
    {
        int x, y;
        bool hit;
    };
    // Both 10 and 29 hit, while 30 and 9 miss: the left and top edges belong to the window and the
    // right and bottom ones do not.
    for (Case c : {Case{10, 10, true}, Case{29, 29, true}, Case{30, 10, false}, Case{10, 30, false},
                   Case{9, 15, false}, Case{15, 9, false}, Case{29, 10, true}})
    {
        log.clear();
        pageLog.clear();
        gfx::Dispatcher::Reset();
        backend.Click(*surface, c.x, c.y);
        Run();
        // A hit gives the three calls of a click (down, move, up) to exactly one of the two logs.
        EXPECT_EQ(log.size(), c.hit ? 3u : 0u) << c.x << "," << c.y;
        EXPECT_EQ(pageLog.size(), c.hit ? 0u : 3u) << c.x << "," << c.y;
        backend.Pause(std::chrono::seconds(1));
    }
}

TEST_F(DispatchTest, ClicksCountByTimeAndDistance)
{
    struct Case
    {
        char const* name;
        std::function<void(gfx::HeadlessBackend&, gfx::Surface&)> script;
        Calls expected;
    };
    // With no pause between them, a second click at the same point adds LDoubleClick after its own
    // three calls, and a third adds a plain click.
    Calls click = {"LButtonDown(5,5)", "MouseMoved(5,5)", "LButtonUp(5,5)"};
    Calls twoClicks = click;
    twoClicks.insert(twoClicks.end(), click.begin(), click.end());
    Calls doubleClick = click;
    doubleClick.push_back("LDoubleClick(5,5)");
    Calls triple = doubleClick;
    triple.insert(triple.end(), click.begin(), click.end());
    Calls rights = {"RButtonDown(5,5)", "MouseMoved(5,5)", "RButtonUp(5,5)",
                    "RButtonDown(5,5)", "MouseMoved(5,5)", "RButtonUp(5,5)"};
    // In "slow", a 600 ms gap splits the clicks. In "apart", 5 pixels split them, so the second
    // arrives as (10,5). Two right clicks never give a double click.
    const Case cases[] = {
        {"double", [](auto& b, auto& s) { b.DoubleClick(s, 15, 15); }, doubleClick},
        {"triple",
         [](auto& b, auto& s)
         {
             b.DoubleClick(s, 15, 15);
             b.Click(s, 15, 15);
         },
         triple},
        {"slow",
         [](auto& b, auto& s)
         {
             b.Click(s, 15, 15);
             b.Pause(std::chrono::milliseconds(600));
             b.Click(s, 15, 15);
         },
         twoClicks},
        {"apart",
         [](auto& b, auto& s)
         {
             b.Click(s, 15, 15);
             b.Click(s, 20, 15);
         },
         {"LButtonDown(5,5)", "MouseMoved(5,5)", "LButtonUp(5,5)", "LButtonDown(10,5)", "MouseMoved(10,5)",
          "LButtonUp(10,5)"}},
        {"right double",
         [](auto& b, auto& s)
         {
             b.Click(s, 15, 15, gfx::kButtonRight);
             b.Click(s, 15, 15, gfx::kButtonRight);
         },
         rights},
    };
    for (Case const& c : cases)
    {
        log.clear();
        gfx::Dispatcher::Reset();
        c.script(backend, *surface);
        Run();
        EXPECT_EQ(log, c.expected) << c.name;
        backend.Pause(std::chrono::seconds(1));
    }
}

TEST_F(DispatchTest, DraggingOutLeftReportsNegativePointsAndReleasesOutside)
{
    // The 2 steps give two moves, then one more at the release point, all in target coordinates.
    // Surface x -5 becomes -15.
    backend.Drag(*surface, {15, 15}, {-5, 12}, 2);
    Run();
    EXPECT_EQ(log, (Calls{"LButtonDown(5,5)", "MouseMoved(-5,4)", "MouseMoved(-15,2)", "MouseMoved(-15,2)",
                          "LButtonUp(-15,2)"}));
    // The page gets nothing while the pointer is outside the target, because the press keeps the
    // drag with the target.
    EXPECT_TRUE(pageLog.empty());
    EXPECT_EQ(backend.grabs, 0);
}

TEST_F(DispatchTest, TrackingUsesTheSurfaceOriginAtThePress)
{
    surface->Move(300, 400);
    target->after = [&](std::string const& what)
    {
        // Moving the surface here changes where its coordinates point while the drag still runs.
        if (what == "MouseMoved") surface->Move(0, 0); // the host moves its window during the drag
    };
    backend.Press(*surface, 15, 15);
    backend.MoveTo(*surface, 16, 16);
    // The surface now sits at (0,0), so these coordinates are screen (20,20).
    backend.Release(*surface, 20 - 300, 20 - 400); // at screen (20, 20)
    Run();
    // The release is taken relative to the surface's origin at the press (300, 400).
    EXPECT_EQ(
        log, (Calls{"LButtonDown(5,5)", "MouseMoved(6,6)", "MouseMoved(-290,-390)", "LButtonUp(-290,-390)"}));
}

TEST_F(DispatchTest, ModifiersAreStoredBeforeEveryCall)
{
    struct Case
    {
        unsigned modifiers;
        char const* shown;
    };
    // Alt is shown as option and super as command. With no modifier, nothing is appended.
    for (Case c : {Case{gfx::kModShift, " [shift]"}, Case{gfx::kModControl, " [control]"},
                   Case{gfx::kModAlt, " [option]"}, Case{gfx::kModSuper, " [command]"},
                   Case{gfx::kModShift | gfx::kModSuper, " [shift command]"}, Case{0, ""}})
    {
        log.clear();
        backend.Click(*surface, 12, 12, gfx::kButtonLeft, c.modifiers);
        backend.Pause(std::chrono::seconds(1));
        Run();
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], std::string("LButtonDown(2,2)") + c.shown);
        EXPECT_EQ(log[2], std::string("LButtonUp(2,2)") + c.shown);
    }

    log.clear();
    backend.Press(*surface, 12, 12);
    // Modifiers belong to each event and do not stick. The unmodified move in between shows none,
    // and a press without modifiers shows none on a later modified move.
    backend.MoveTo(*surface, 13, 12, gfx::kModShift);
    backend.MoveTo(*surface, 14, 12);
    backend.Release(*surface, 15, 12, gfx::kButtonLeft, gfx::kModShift);
    Run();
    EXPECT_EQ(log, (Calls{"LButtonDown(2,2)", "MouseMoved(3,2) [shift]", "MouseMoved(4,2)",
                          "MouseMoved(5,2) [shift]", "LButtonUp(5,2) [shift]"}));
}

TEST_F(DispatchTest, LeftWinsWhenBothButtonsAreDown)
{
    // Guards the hook so that calls made inside the nested loop do not start another loop.
    bool nested = false;
    target->after = [&](std::string const& what)
    {
        if (what != "RButtonDown" || nested) return;
        nested = true; // a menu's loop, in which the left button goes down too
        // Inside the right button's handler, this delivers the whole queue, including the left
        // press and release.
        gfx::RunLoop::RunUntil([&] { return backend.PendingInput() == 0; });
    };
    backend.Press(*surface, 15, 15, gfx::kButtonRight);
    backend.Press(*surface, 16, 15, gfx::kButtonLeft);
    backend.Release(*surface, 16, 15, gfx::kButtonLeft);
    backend.Release(*surface, 17, 15, gfx::kButtonRight);
    Run();
    // The left button's calls go to the target in full inside the right press, and the right
    // button's release still comes after them.
    EXPECT_EQ(log, (Calls{"RButtonDown(5,5)", "LButtonDown(6,5)", "MouseMoved(6,5)", "LButtonUp(6,5)",
                          "MouseMoved(7,5)", "RButtonUp(7,5)"}));
}

TEST_F(DispatchTest, AWindowDestroyedInItsOwnPressGetsNoFurtherCall)
{
    target->after = [this](std::string const& what)
    {
        // The target's own press handler destroys it, so the rest of the drag must not reach the
        // freed window.
        if (what == "LButtonDown") target.reset();
    };
    backend.Drag(*surface, {15, 15}, {25, 25});
    Run();
    EXPECT_EQ(log, Calls{"LButtonDown(5,5)"});
    EXPECT_EQ(backend.grabs, 0);
    // Destroying the tracked window must also drop the pointer grab and end tracking.
    EXPECT_FALSE(gfx::Dispatcher::Tracking());
    backend.Pause(std::chrono::seconds(1));
    // The target is gone, so the same point now falls to the page.
    backend.Click(*surface, 15, 15); // the page is hit now
    Run();
    EXPECT_EQ(pageLog.size(), 3u);
}

TEST_F(DispatchTest, APageRebuiltFromAButtonHandlerEndsTheDispatchQuietly)
{
    auto sibling = std::make_unique<RecordingWindow>(&log, "sibling.");
    sibling->CreateChildWindow(page.get(), 20, 20, 50, 10);
    target->after = [&](std::string const& what)
    {
        if (what != "LButtonUp") return;
        // The button's handler throws away the whole page: the sibling, the page, the button
        // (and with it this handler, so nothing of it is used afterwards).
        DispatchTest* self = this;
        // The captures live inside this lambda, which dies with the target below, so this and the
        // sibling's address are copied to locals before any reset.
        auto* oldSibling = &sibling;
        oldSibling->reset();
        self->page.reset();
        self->target.reset();
        self->page = self->MakeRoot(200, 200, 0, 0, &self->pageLog);
    };
    backend.Click(*surface, 15, 15);
    // This click would hit the sibling, which no longer exists when it is delivered.
    backend.Click(*surface, 55, 15);
    Run();
    EXPECT_EQ(log, (Calls{"LButtonDown(5,5)", "MouseMoved(5,5)", "LButtonUp(5,5)"}));
    // Dispatch of the first click ends without touching the dead windows, and the next click is
    // routed through the new page.
    EXPECT_EQ(pageLog.size(), 3u); // the new page took the second click
}

TEST_F(DispatchTest, AWindowDestroyedByASiblingWhileTrackedGetsNoFurtherCall)
{
    // Destroys the target from a timer, outside any handler of the target, while the pointer is
    // being tracked.
    struct Killer : TimerListener
    {
        std::function<void()> action;
        void TimerEvent(int id) override
        {
            StopTimer(id);
            action();
        }
    } killer;
    killer.action = [this] { target.reset(); };
    target->after = [&](std::string const& what)
    {
        // The timer starts at the press, so it can fire only during the tracked drag.
        if (what == "LButtonDown") killer.StartTimer(1, 15);
    };
    backend.Press(*surface, 15, 15);
    backend.MoveTo(*surface, 16, 16);
    // This pause is longer than the timer's 15, so the timer fires between the two moves.
    backend.Pause(std::chrono::milliseconds(50));
    backend.MoveTo(*surface, 17, 17);
    backend.Release(*surface, 17, 17);
    Run();
    // Only the calls before the timer fired reach the target. The second move and the release are
    // dropped.
    EXPECT_EQ(log, (Calls{"LButtonDown(5,5)", "MouseMoved(6,6)"}));
    EXPECT_FALSE(gfx::Dispatcher::Tracking());
}

TEST_F(DispatchTest, ANestedLoopThatTakesTheReleaseEndsTrackingAtOnce)
{
    target->after = [&](std::string const& what)
    {
        // A menu: its own loop runs until the button came up.
        if (what == "RButtonDown") gfx::RunLoop::RunUntil([&] { return backend.PendingInput() == 0; });
    };
    backend.Press(*surface, 15, 15, gfx::kButtonRight);
    backend.MoveTo(*surface, 18, 18);
    backend.Release(*surface, 19, 19, gfx::kButtonRight);
    Run();
    EXPECT_EQ(log, (Calls{"RButtonDown(5,5)", "MouseMoved(9,9)", "RButtonUp(9,9)"}));
}

TEST_F(DispatchTest, AnExceptionFromAHandlerUnwindsTrackingAndGrabs)
{
    target->after = [&](std::string const& what)
    {
        // Throws on the first move, from the middle of a tracked drag.
        if (what == "MouseMoved") throw std::runtime_error("handler failed");
    };
    backend.Drag(*surface, {15, 15}, {16, 16}, 3);
    // The exception leaves Run, yet the grab count and the tracking state are restored during the
    // unwind.
    EXPECT_THROW(Run(), std::runtime_error);
    EXPECT_EQ(backend.grabs, 0);
    EXPECT_FALSE(gfx::Dispatcher::Tracking());

    // A host entry catches everything.
    target->after = nullptr;
    // GuardHostEntry returns true only when its body finishes. Any thrown type, including a string
    // literal and an int, gives false instead of escaping.
    bool done = gfx::RunLoop::GuardHostEntry("idle", [&] { throw std::runtime_error("idle failed"); });
    EXPECT_FALSE(done);
    EXPECT_TRUE(gfx::RunLoop::GuardHostEntry("idle", [] {}));
    EXPECT_FALSE(gfx::RunLoop::GuardHostEntry("open", [] { throw "text"; }));
    EXPECT_FALSE(gfx::RunLoop::GuardHostEntry("open", [] { throw 5; }));

    backend.Pause(std::chrono::seconds(1));
    // The drag is queued before the log is cleared, and Run delivers it afterwards. One step gives
    // down, two moves and up, so four calls, which shows dispatch works again.
    backend.Drag(*surface, {15, 15}, {16, 16}, 1);
    log.clear();
    Run();
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(DispatchTest, ThePointerIsGrabbedOnlyWhileAPressIsFollowed)
{
    struct Case
    {
        char const* name;
        char const* when; // the handler call in which it looks
        bool modal;       // looks from inside a modal run started there
        int grabs;
    };
    // The grab count is 1 only while a plain move is being followed. It is 0 in the press handler,
    // after the release, and in any modal run.
    for (Case c : {Case{"a press handler before it follows the pointer", "LButtonDown", false, 0},
                   Case{"while the pointer is followed", "MouseMoved", false, 1},
                   Case{"after the release", "LButtonUp", false, 0},
                   Case{"a modal run from the press handler", "LButtonDown", true, 0},
                   Case{"a modal run while the pointer is followed", "MouseMoved", true, 0},
                   Case{"a modal run after the release", "LButtonUp", true, 0}})
    {
        SCOPED_TRACE(c.name);
        std::optional<int> seen;
        // Records the grab count the first time the case's handler call is seen, either directly
        // or from a callback queued into a modal dialog's loop.
        target->after = [&](std::string const& what)
        {
            if (what != c.when || seen) return;
            if (!c.modal)
            {
                seen = backend.grabs;
                return;
            }
            Frame dialog;
            dialog.CreateFrame(page.get(), 10, 10, 50, 50);
            // Then queues work that runs inside the dialog's modal loop. That work records the
            // grab count and then quits the loop, so RunModal returns.
            backend.Then(
                [&]
                {
                    seen = backend.grabs;
                    dialog.QuitModal();
                });
            dialog.RunModal();
        };
        backend.Drag(*surface, {15, 15}, {18, 18}, 3);
        Run();
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(*seen, c.grabs);
        EXPECT_EQ(backend.grabs, 0);
        EXPECT_FALSE(gfx::Dispatcher::Tracking());
        backend.Pause(std::chrono::seconds(1));
    }
}

TEST_F(DispatchTest, AWaitWithNothingScriptedFailsInsteadOfHanging)
{
    // Clears the backend's failure callback so that starvation reaches the test as an exception.
    backend.onFailure = nullptr;
    // With no input, no timer and no poster, nothing can end the wait, so it throws instead of
    // blocking.
    EXPECT_THROW(gfx::RunLoop::RunUntil([] { return false; }), gfx::HeadlessStarved);

    struct Ticker : TimerListener
    {
        int ticks = 0;
        void TimerEvent(int) override { ++ticks; }
    } ticker;
    // A ticking timer alone cannot end the wait either. Simulated time runs about 60 seconds
    // before the wait is abandoned (59 to 61 allowed).
    ticker.StartTimer(1, 40);
    gfx::TimePoint start = backend.Now();
    EXPECT_THROW(gfx::RunLoop::RunUntil([] { return false; }), gfx::HeadlessStarved);
    auto waited = backend.Now() - start;
    EXPECT_GE(waited, std::chrono::seconds(59));
    EXPECT_LE(waited, std::chrono::seconds(61));
    // About 60 s at one tick per 40 ms is about 1500 ticks, so more than 1000 shows that timers
    // run during the wait.
    EXPECT_GT(ticker.ticks, 1000);

    // Time-bounded waits run their timers and end.
    ticker.ticks = 0;
    gfx::RunLoop::RunFor(std::chrono::seconds(120));
    // A bounded wait just runs out: 120 s at 40 ms per tick is 3000 ticks.
    EXPECT_EQ(ticker.ticks, 3000);
}

TEST_F(DispatchTest, AWaitWakesOnAPostFromAnotherThreadAndFailsOnceNoneCanCome)
{
    backend.onFailure = nullptr;
    struct Ticker : TimerListener
    {
        void TimerEvent(int) override {}
    } ticker;
    struct Case
    {
        char const* name;
        bool ticking; // a timer runs meanwhile
        bool posts;   // the other thread posts before it ends
        bool starves;
    };
    for (Case c : {Case{"a post ends an open-ended wait", false, true, false},
                   Case{"a post ends a wait between timer ticks", true, true, false},
                   Case{"the other thread ends without posting", false, false, true},
                   Case{"it ends without posting while a timer ticks", true, false, true}})
    {
        SCOPED_TRACE(c.name);
        if (c.ticking)
            ticker.StartTimer(1, 40);
        else
            ticker.StopTimer(1);
        std::atomic<bool> ran{false};
        bool starved = false;
        {
            // While a Poster exists, a wait may still be ended by another thread, so it does not
            // starve. Resetting it on the other thread says no post can come any more.
            auto poster = std::make_unique<gfx::HeadlessBackend::Poster>(backend);
            std::thread other(
                [&]
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    // The post comes before the Poster goes, so the wait sees it before it learns
                    // that nobody else can post.
                    if (c.posts) gfx::RunLoop::Post([&] { ran = true; });
                    poster.reset();
                });
            gfx::TimePoint before = backend.Now();
            try
            {
                // The predicate reads an atomic because the posted function sets it.
                gfx::RunLoop::RunUntil([&] { return ran.load(); });
            }
            catch (gfx::HeadlessStarved const&)
            {
                starved = true;
            }
            other.join();
            // The backend's clock must not run backwards, whether the wait ended by a post or by
            // starving.
            EXPECT_GE(backend.Now(), before);
        }
        EXPECT_EQ(starved, c.starves);
        EXPECT_EQ(ran.load(), c.posts);
    }
    // Stopping the timer and with the Poster gone, the next wait has nothing to wait for.
    ticker.StopTimer(1);

    // With nobody left who could post, the wait fails at once again.
    EXPECT_THROW(gfx::RunLoop::RunUntil([] { return false; }), gfx::HeadlessStarved);
}

TEST_F(DispatchTest, TheLoopBelongsToOneThreadAtATime)
{
    bool ran = false;
    std::thread other(
        [&]
        {
            // The loop stays bound to the test thread, so this thread can neither acquire it nor
            // turn it.
            EXPECT_FALSE(gfx::RunLoop::Acquire());
            EXPECT_FALSE(gfx::RunLoop::BoundHereOrFree());
            // Posting is still allowed from here. The function is queued and runs only when the
            // bound thread turns the loop.
            gfx::RunLoop::Post([&] { ran = true; });
            gfx::RunLoop::Turn(true); // refused: returns at once
        });
    other.join();
    EXPECT_FALSE(ran);
    // The posted function runs here, on the bound thread.
    Run();
    EXPECT_TRUE(ran);

    // Nested acquisitions on the bound thread count; another thread binds after the last release.
    EXPECT_TRUE(gfx::RunLoop::Acquire());
    // Acquire counts on the thread that holds the loop. Two releases undo this acquisition and the
    // test thread's own binding, and only after that is the loop unbound.
    gfx::RunLoop::Release();
    gfx::RunLoop::Release();
    EXPECT_FALSE(gfx::RunLoop::IsBound());
    bool bound = false;
    std::thread next(
        [&]
        {
            bound = gfx::RunLoop::Acquire();
            gfx::RunLoop::Release();
        });
    next.join();
    EXPECT_TRUE(bound);
    // Binds the loop back to the test thread, since the fixture's teardown expects it bound.
    EXPECT_TRUE(gfx::RunLoop::Acquire()); // for TearDown
}

TEST_F(DispatchTest, DeferredReleasesWaitForTheOutermostHandler)
{
    std::vector<std::string> order;
    target->after = [&](std::string const& what)
    {
        if (what != "LButtonDown") return;
        // Released inside a handler, the deferred function waits until the outermost handler
        // returns, so "handler" is recorded first.
        gfx::RunLoop::DeferRelease([&] { order.push_back("released"); });
        order.push_back("handler");
    };
    backend.Click(*surface, 15, 15);
    Run();
    EXPECT_EQ(order, (std::vector<std::string>{"handler", "released"}));
    // Outside any handler there is nothing to wait for, so it runs before DeferRelease returns.
    gfx::RunLoop::DeferRelease([&] { order.push_back("at once"); });
    EXPECT_EQ(order.back(), "at once");
}
} // namespace
