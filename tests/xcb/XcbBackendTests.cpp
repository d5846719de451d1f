// The X11 back end under a private X server: embedding, repaint, XTest pointer and keys, menus
// and grabs, frames, the clipboard, and the window system going away under the editor.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "framework/Timers.h"
#include "platform/CascadeList.h"
#include "platform/MessagePopup.h"
#include "platform/gfx/Dispatcher.h"
#include "platform/gfx/RunLoop.h"
#include "platform/gfx/Surface.h"
#include "platform/gfx/xcb/XcbBackend.h"
#include "support/gfx/XClient.h"
#include "support/gfx/Xvfb.h"
#include "toolkit/Animation.h"
#include "toolkit/FileDialog.h"
#include "toolkit/Frame.h"
#include "toolkit/GraphicsContext.h"
#include "toolkit/MacWindowManager.h"
#include "toolkit/PopupMenu.h"
#include "toolkit/TextControl.h"
#include "toolkit/Window.h"

namespace
{
using namespace std::chrono_literals;
using Client = XClient;

// A window filled with one colour that records its mouse calls.
class Probe : public Window
{
public:
    // Each entry is a handler's name with the editor coordinates it got, such as
    // "LButtonDown(20,20)". The tests compare the first and last entries and look the others up by
    // prefix with Has.
    std::vector<std::string> calls;
    // Called after the press is recorded, so a test can run a nested loop (a modal run, a menu, a
    // timed check) from inside the press handler while the press is already in calls.
    std::function<void()> onPress;
    std::function<void()> onRelease;
    // The fill colour. The default 200, 40, 40 is 0xc82828, the colour Shown waits for unless it
    // is given another. A test that changes a channel waits for the matching value: red 40 and
    // green 200 give 0x28c828.
    int r = 200, g = 40, b = 40;
    void Repaint(GraphicsContext& gc) override
    {
        gc.SetPenColour(r, g, b, 1, 255);
        gc.DrawFilledRect(0, 0, width - 1, height - 1);
    }
    void Record(char const* what, long x, long y)
    {
        // The coordinates are kept signed and as given, so a release outside the editor shows up
        // with coordinates past its width.
        calls.push_back(std::string(what) + "(" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    void LButtonDown(long x, long y) override
    {
        Record("LButtonDown", x, y);
        // onPress is optional: an empty std::function is skipped rather than called.
        if (onPress) onPress();
    }
    void LButtonUp(long x, long y) override
    {
        Record("LButtonUp", x, y);
        if (onRelease) onRelease();
    }
    void MouseMoved(long x, long y) override { Record("MouseMoved", x, y); }
    void LDoubleClick(long x, long y) override { Record("LDoubleClick", x, y); }
    bool Has(std::string const& prefix) const
    {
        // rfind from position 0 can only match at the start, so this is a prefix test. "LButtonUp"
        // finds "LButtonUp(160,40)", and an empty calls list gives false.
        for (auto const& c : calls)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Runs an action once, a while after it is started.
struct Once : TimerListener
{
    std::function<void()> action;
    void Start(std::chrono::milliseconds after, std::function<void()> a)
    {
        // The action is replaced by each Start, so the timer's firing runs the last action given.
        action = std::move(a);
        // Each Once uses the single timer id 1, with the delay as an unsigned count of
        // milliseconds.
        StartTimer(1, static_cast<unsigned>(after.count()));
    }
    void TimerEvent(int id) override
    {
        // The timer is stopped before the action runs. An action may therefore call Start again,
        // as the polls below do to re-arm themselves, without its new timer being stopped here.
        StopTimer(id);
        if (action) action();
    }
};

class XcbTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // XVFB_START_OR_SKIP ends SetUp with the test skipped when no private server starts;
        // Connect runs only after it.
        XVFB_START_OR_SKIP(server);
        Connect();
    }
    void TearDown() override { Disconnect(); }

    // A host window and the back end on the server.
    void Connect()
    {
        // The host's client and its 200 by 150 window come before the back end, and the loop is
        // given the back end before RunLoop::Acquire. Disconnect undoes these steps in reverse.
        host = std::make_unique<Client>();
        hostWindow = host->MakeWindow(0, 0, 200, 150);
        backend = gfx::XcbBackend::Acquire();
        ASSERT_NE(backend, nullptr);
        gfx::RunLoop::SetBackend(backend);
        ASSERT_TRUE(gfx::RunLoop::Acquire());
        MacWindowManager::InstallTimers();
        // Reset here so the first press on this connection is not taken as the second of a double
        // click, as the table rows below also reset it for that reason.
        gfx::Dispatcher::Reset();
    }
    void Disconnect()
    {
        // A null back end means Connect stopped at its first assertion, with nothing bound to
        // release.
        if (!backend) return;
        // The editors go before the surfaces their child windows were made on, and both go before
        // the loop and the back end.
        editors.clear();
        surfaces.clear();
        gfx::RunLoop::Turn(false);
        // The loop lets go and drops its back end before the back end itself is released.
        gfx::RunLoop::Release();
        gfx::RunLoop::SetBackend(nullptr);
        gfx::RunLoop::ResumeNested();
        gfx::XcbBackend::Release();
        // After the release nothing in the fixture holds the back end, so none is current.
        EXPECT_EQ(gfx::XcbBackend::Current(), nullptr);
        // The host's client goes last, so its windows outlive the back end.
        host.reset();
    }

    // An editor-like window of w x h at (0, y) of a host window.
    template <class Editor = Probe> Editor& Embed(xcb_window_t in, int y, int w = 100, int h = 50)
    {
        // The surface's parent is the host window's X id, carried in a void pointer by way of
        // uintptr_t.
        surfaces.push_back(
            std::make_unique<gfx::Surface>(*backend, gfx::SurfaceKind::Embedded, gfx::Rect{0, y, w, h},
                                           reinterpret_cast<void*>(static_cast<std::uintptr_t>(in))));
        // Editor must derive from Probe, because the editors vector holds Probe pointers; Pattern
        // does.
        auto editor = std::make_unique<Editor>();
        // The reference stays valid when later Embeds grow the vector, since only the unique_ptr
        // moves. It dangles once editors is cleared or its entry erased.
        Editor& made = *editor;
        editors.push_back(std::move(editor));
        // The editor's child window is w by h at (0, 0) of the surface. surfaces[i] and editors[i]
        // stay paired through every erase and clear in the tests.
        made.CreateChildWindow(surfaces.back().get(), w, h, 0, 0);
        return made;
    }

    // Turns of the loop until done() or the time is up; false on time out.
    bool RunUntil(std::function<bool()> const& done, std::chrono::milliseconds limit = 3000ms)
    {
        auto end = std::chrono::steady_clock::now() + limit;
        // done is checked before each turn and the deadline only after it. A condition that is
        // already true returns at once, and one met on the last turn still counts. The default
        // 3000 ms is about 300 turns of 10 ms.
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end) return false;
            gfx::RunLoop::RunFor(10ms);
        }
        return true;
    }
    // Waits for the editor's first frame on the screen (input is scripted after it).
    void Shown(xcb_window_t in, int x, int y, std::uint32_t colour = 0xc82828)
    {
        // The pixel is read on the host's connection, in the host window's coordinates. On time
        // out the last pixel read is printed in hex.
        ASSERT_TRUE(RunUntil([&] { return host->Pixel(in, x, y) == colour; }, 10000ms))
            << std::hex << host->Pixel(in, x, y);
    }
    // Input from a thread and a connection of its own: handlers may hold the loop.
    void Script(std::function<void(Client&)> steps)
    {
        // Each script thread opens its own X connection, so it can send input while the main
        // thread sits in a handler's nested loop. Every test that scripts joins with JoinScripts
        // before it ends, because a std::thread still joinable when the vector is destroyed
        // terminates the process.
        scripts.emplace_back(
            [steps]
            {
                Client client;
                steps(client);
            });
    }
    void JoinScripts()
    {
        for (auto& t : scripts)
            t.join();
        // Clearing after the joins lets the next row of a table start scripts afresh.
        scripts.clear();
    }

    XvfbServer server;
    std::unique_ptr<Client> host;
    xcb_window_t hostWindow = 0;
    gfx::XcbBackend* backend = nullptr;
    // Owned here and destroyed after editors in every teardown path.
    std::vector<std::unique_ptr<gfx::Surface>> surfaces;
    std::vector<std::unique_ptr<Probe>> editors;
    std::vector<std::thread> scripts;
};

TEST_F(XcbTest, EmbeddedAtTheBottomOfTheHostWindowAndRepaintedAfterExpose)
{
    // The editor is 100 by 50 at y 100 of the 150-high host window, so it fills rows 100 to 149.
    // (10, 120) shows the editor's colour and (10, 90) the host's white.
    Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    EXPECT_EQ(host->Pixel(hostWindow, 10, 90), 0xffffffu); // the host's own background above
    // The host window sits at the root's origin, so the surface's screen y equals its y of 100 in
    // the host window.
    EXPECT_EQ(backend->ScreenOrigin(*surfaces[0]).y, 100);
    // Hidden and shown again: the contents come back from the back buffer on expose.
    xcb_unmap_window(host->c, hostWindow);
    host->Sync();
    xcb_map_window(host->c, hostWindow);
    host->Sync();
    Shown(hostWindow, 50, 140);
}

TEST_F(XcbTest, PressDragOffTheWindowAndRelease)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    xcb_window_t in = hostWindow;
    // Press at (20, 120) of the host window, which is (20, 20) in the editor 100 rows down. The
    // script then moves to x 40, 80, 120 and 160 at y 140 (editor y 40) and releases at the last
    // point.
    Script(
        [in](Client& c)
        {
            c.MoveTo(in, 20, 120);
            c.Button(true);
            for (int x = 40; x <= 180; x += 40)
            {
                std::this_thread::sleep_for(20ms);
                c.MoveTo(in, x, 140);
            }
            std::this_thread::sleep_for(20ms);
            c.Button(false);
        });
    // The wait ends on the release, and JoinScripts then waits for the script thread to finish.
    EXPECT_TRUE(RunUntil([&] { return editor.Has("LButtonUp"); }));
    JoinScripts();
    ASSERT_FALSE(editor.calls.empty());
    EXPECT_EQ(editor.calls.front(), "LButtonDown(20,20)");
    // Past the 100-wide editor the press still belongs to it: the moves and the release keep
    // coming, in its coordinates.
    EXPECT_EQ(editor.calls.back(), "LButtonUp(160,40)"); // outside the 100-wide editor
    // x 120 is the first move outside the editor.
    EXPECT_TRUE(editor.Has("MouseMoved(120,40)"));
}

TEST_F(XcbTest, TwoClicksInAShortGapAreADoubleClick)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    xcb_window_t in = hostWindow;
    Script(
        [in](Client& c)
        {
            // Both clicks land at (30, 110), which is (30, 10) in the editor, with 60 ms between
            // the first release and the second press.
            c.MoveTo(in, 30, 110);
            c.Button(true);
            c.Button(false);
            std::this_thread::sleep_for(60ms);
            c.Button(true);
            c.Button(false);
        });
    EXPECT_TRUE(RunUntil([&] { return editor.Has("LDoubleClick"); }));
    JoinScripts();
    // The loop stops turning once the double click is recorded, so it is the last call seen even
    // if the second release follows it.
    EXPECT_EQ(editor.calls.back(), "LDoubleClick(30,10)");
}

TEST_F(XcbTest, MenuWhoseGrabAnotherClientHoldsGivesNull)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    Client other;
    xcb_window_t theirs = other.MakeWindow(300, 300, 50, 50);
    // Another client takes the pointer first, so the menu cannot take its own grab.
    xcb_grab_pointer_reply_t* grab = xcb_grab_pointer_reply(
        other.c,
        xcb_grab_pointer(other.c, 0, theirs, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->status, XCB_GRAB_STATUS_SUCCESS);
    // xcb replies are allocated with malloc and freed by the caller.
    std::free(grab);
    CascadeList list;
    list.AddItem("One", 1, nullptr, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPopupMenu(list, &editor, 10, 10), nullptr);
    // The null has to come from the failed grab within 2 s, not from waiting for a dismissal.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(XcbTest, HostWindowDestroyedWhileAMenuIsOpen)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    CascadeList list;
    list.AddItem("One", 1, nullptr, false);
    list.AddItem("Two", 2, nullptr, false);
    // The script destroys the host's window on the host's own connection, 300 ms into the menu;
    // the script's own client is unused.
    Client* h = host.get();
    xcb_window_t in = hostWindow;
    Script(
        [h, in](Client&)
        {
            std::this_thread::sleep_for(300ms);
            xcb_destroy_window(h->c, in);
            h->Sync();
        });
    {
        // The menu is the editor's, as when one of its handlers opens it.
        gfx::RunLoop::EditorScope scope(surfaces[0].get());
        // The menu ends with null once its editor's host window is gone.
        EXPECT_EQ(RunPopupMenu(list, &editor, 10, 10), nullptr);
    }
    JoinScripts();
    // Inert from now on: turns and paints do nothing harmful until the editor goes.
    editor.ForceRepaint();
    gfx::RunLoop::Turn(false);
    editors.clear();
    surfaces.clear();
}

TEST_F(XcbTest, ConnectionClosedWhileAModalRunWaits)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    Frame frame;
    // The frame sits at screen (300, 200), 80 by 60, over the editor.
    frame.CreateFrame(&editor, 300, 200, 80, 60);
    // Another client closes our connection (as a window manager's "kill" does).
    std::uint32_t ours = gfx::XcbBackend::WindowOf(*surfaces[0]);
    Client* h = host.get();
    Script(
        [h, ours](Client&)
        {
            std::this_thread::sleep_for(300ms);
            xcb_kill_client(h->c, ours);
            h->Sync();
        });
    auto start = std::chrono::steady_clock::now();
    // Nothing in the test quits this run, so it can only end on the lost connection.
    frame.RunModal();
    JoinScripts();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Lost reports the closed connection afterwards, and the repaint and turn that follow must not
    // fail.
    EXPECT_TRUE(backend->Lost());
    editor.ForceRepaint();
    gfx::RunLoop::Turn(false);
}

TEST_F(XcbTest, FrameIsTransientForTheHostsTopLevelAndFocused)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    Frame frame;
    frame.CreateFrame(&editor, 300, 200, 120, 60);
    gfx::RunLoop::Turn(false);
    xcb_window_t mine = gfx::XcbBackend::WindowOf(*frame.GetFrameWindow());
    ASSERT_NE(mine, 0u);
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        host->c, xcb_get_property(host->c, 0, mine, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    ASSERT_NE(p, nullptr);
    // WM_TRANSIENT_FOR holds one 32-bit window id, which is four bytes.
    ASSERT_EQ(xcb_get_property_value_length(p), 4);
    // The dialog's owner is the host window holding the editor, which here is a top-level.
    EXPECT_EQ(*static_cast<xcb_window_t*>(xcb_get_property_value(p)), hostWindow);
    std::free(p);
    // Only the first atom of _NET_WM_WINDOW_TYPE is read (length 1), and it must be the dialog
    // type.
    xcb_atom_t type = host->Atom("_NET_WM_WINDOW_TYPE");
    p = xcb_get_property_reply(host->c, xcb_get_property(host->c, 0, mine, type, XCB_ATOM_ATOM, 0, 1),
                               nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*static_cast<xcb_atom_t*>(xcb_get_property_value(p)), host->Atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    std::free(p);
    EXPECT_TRUE(RunUntil([&] { return host->InputFocus() == mine; }));
    EXPECT_EQ(frame.GetScreenPosition().x, 300);
    EXPECT_EQ(frame.GetScreenPosition().y, 200);
}

TEST_F(XcbTest, TypingAndPasteFromAnotherClientIntoAFramesField)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    Frame frame;
    frame.CreateFrame(&editor, 300, 200, 160, 60);
    TextControl field;
    field.Create(&frame, GRectangle(10, 10, 140, 20), true, nullptr);
    xcb_window_t mine = gfx::XcbBackend::WindowOf(*frame.GetFrameWindow());
    // Keys go to the focused window, so the script starts only after the frame has the input
    // focus.
    ASSERT_TRUE(RunUntil([&] { return host->InputFocus() == mine; }));

    // Another client owns the clipboard and answers with UTF-8.
    Client owner;
    xcb_window_t offer = owner.MakeWindow(600, 600, 10, 10);
    xcb_atom_t clipboard = owner.Atom("CLIPBOARD"), utf8 = owner.Atom("UTF8_STRING");
    xcb_set_selection_owner(owner.c, offer, clipboard, XCB_CURRENT_TIME);
    owner.Sync();
    std::atomic<bool> stop{false};
    // The owner answers on a thread of its own, polling every 5 ms until stop is set, because the
    // main thread is busy turning the loop when the paste asks for the clipboard.
    std::thread answer(
        [&]
        {
            while (!stop)
            {
                xcb_generic_event_t* e = xcb_poll_for_event(owner.c);
                if (!e)
                {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                // The top bit of response_type marks events sent with SendEvent; masking it
                // matches a SelectionRequest either way.
                if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST)
                {
                    auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                    xcb_selection_notify_event_t n{};
                    n.response_type = XCB_SELECTION_NOTIFY;
                    n.requestor = r->requestor;
                    n.selection = r->selection;
                    n.target = r->target;
                    n.time = r->time;
                    // Property None in the notify refuses the conversion. Only a UTF8_STRING
                    // request is answered with data.
                    n.property = XCB_NONE;
                    if (r->target == utf8)
                    {
                        char const text[] = "\xc3\xa9t\xc3\xa9";
                        // sizeof text - 1 leaves out the terminating zero, so five bytes are
                        // written in 8-bit format on the property the requestor named.
                        xcb_change_property(owner.c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, utf8,
                                            8, sizeof text - 1, text);
                        n.property = r->property;
                    }
                    // With no event mask, the notify goes to the client that made the requestor
                    // window.
                    xcb_send_event(owner.c, 0, r->requestor, 0, reinterpret_cast<char const*>(&n));
                    xcb_flush(owner.c);
                }
                std::free(e);
            }
        });

    Script(
        [](Client& c)
        {
            // A click into the field gives it the keys.
            c.MoveTo(c.screen->root, 330, 218);
            c.Button(true);
            c.Button(false);
            std::this_thread::sleep_for(50ms);
            c.Tap('a');
            c.Tap('b');
            // Control is held around the tap of v, so the field sees Ctrl+V and asks for the
            // clipboard.
            c.Key(0xffe3, true); // Control_L
            c.Tap('v');
            c.Key(0xffe3, false);
        });
    // The expected text is the two typed letters followed by the owner's bytes.
    bool pasted = RunUntil([&] { return field.GetText().ToStdString() == "ab\xc3\xa9t\xc3\xa9"; });
    JoinScripts();
    // stop is set only after the scripts are done, and the answer thread sees it within one 5 ms
    // sleep.
    stop = true;
    answer.join();
    EXPECT_TRUE(pasted) << field.GetText().ToStdString();
}

TEST_F(XcbTest, TwoEditorsOpenOneClosed)
{
    // A second host window at x 300; the second editor sits at y 0 inside it.
    xcb_window_t second = host->MakeWindow(300, 0, 200, 150);
    Embed(hostWindow, 100);
    Probe& other = Embed(second, 0);
    other.r = 40;
    other.g = 200;
    Shown(hostWindow, 10, 120);
    Shown(second, 10, 10, 0x28c828);
    // The first editor goes before its surface, as in Disconnect, so the two vectors stay paired.
    editors.erase(editors.begin());
    surfaces.erase(surfaces.begin());
    // Blue 200 makes 0x28c8c8, so the wait below sees a repaint done after the other editor
    // closed.
    other.b = 200;
    other.ForceRepaint();
    Shown(second, 10, 10, 0x28c8c8);
    EXPECT_EQ(host->Pixel(hostWindow, 10, 120), 0xffffffu); // ours went, the host's stayed
}

// An editor that draws more than one colour: text, a pie and lines, smoothed.
class Pattern : public Probe
{
public:
    void Repaint(GraphicsContext& gc) override
    {
        // 30, 60, 90 is 0x1e3c5a, the colour the test below waits for at the editor's (5, 5)
        // before it reads the whole editor.
        gc.SetPenColour(30, 60, 90, 1, 255);
        gc.DrawFilledRect(0, 0, width - 1, height - 1);
        gc.SetPenColour(240, 200, 40, 1, 255);
        gc.DrawPie(20, 25, 15, 0.0f, 250.0f);
        gc.SetPenColour(250, 250, 250, 1, 255);
        gc.DrawString("Torvane", 40, 30);
        gc.SetPenColour(200, 40, 120, 2, 180);
        gc.DrawLine(0, 49, 99, 0);
    }
};

TEST_F(XcbTest, AnEditorInAHostWindowOfAnyVisualDrawsTheSameAndTakesAClick)
{
    // Hosts that draw with GL or with alpha give their windows a visual and a colormap of their
    // own; the editor draws with the screen's whatever its host window's.
    struct Case
    {
        char const* name;
        xcb_visualid_t visual;
        std::uint8_t depth;
    };
    Case const cases[] = {
        {"the screen's visual", host->screen->root_visual, host->screen->root_depth},
        {"another TrueColor visual of depth 24", host->OtherTrueColorVisual(24), 24},
        {"a 32-bit ARGB visual", host->OtherTrueColorVisual(32), 32},
    };
    // Filled by the first case; the later cases must match it pixel for pixel.
    std::vector<std::uint32_t> first; // the pixels drawn in the screen's visual
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // OtherTrueColorVisual gives 0 when the server has no such visual, and the test then stops
        // here.
        ASSERT_NE(c.visual, 0u) << "the X server offers no such visual";
        // Every case uses a window at the same place and size, so the pixel reads line up from one
        // case to the next.
        xcb_window_t const in = host->MakeWindowOfVisual(c.visual, c.depth, 300, 0, 200, 150);
        Probe& editor = Embed<Pattern>(in, 100);
        ASSERT_TRUE(backend->HasWindow(*surfaces.back()));
        // Drawn once its background shows (in one piece); then the whole editor is compared.
        ASSERT_TRUE(RunUntil([&] { return host->ScreenPixels(in, 5, 105, 1, 1) == std::vector{0x1e3c5au}; },
                             10000ms));
        // 100 by 50 pixels from (0, 100) is the whole editor: 5000 values.
        std::vector<std::uint32_t> const pixels = host->ScreenPixels(in, 0, 100, 100, 50);
        ASSERT_EQ(pixels.size(), 100u * 50u);
        if (first.empty())
            first = pixels;
        else
            EXPECT_TRUE(pixels == first);
        // The click at (60, 120) of the window is (60, 20) in the editor.
        Script([in](Client& client) { client.Click(in, 60, 120); });
        EXPECT_TRUE(RunUntil([&] { return editor.Has("LButtonUp"); }, 10000ms));
        JoinScripts();
        ASSERT_FALSE(editor.calls.empty());
        EXPECT_EQ(editor.calls.front(), "LButtonDown(60,20)");
        // The editor and its surface are cleared before their host window is destroyed, so each
        // row starts with none. The editor reference is not used after this.
        editors.clear();
        surfaces.clear();
        xcb_destroy_window(host->c, in);
        host->Sync();
        gfx::RunLoop::RunFor(100ms); // no double click with the next row
        gfx::Dispatcher::Reset();
    }
}

TEST_F(XcbTest, ThePointerIsHeldOnlyWhileADragTracksOrAMenuIsOpen)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    Client other;
    xcb_window_t theirs = other.MakeWindow(600, 600, 20, 20);
    CascadeList list;
    list.AddItem("One", 1, nullptr, false);
    Once check;
    // Set by the check to what PointerFree gave when it looked; it stays empty until the check has
    // run.
    std::optional<bool> free;
    bool done = false;
    // A dialog run modally until the check has looked at the pointer.
    auto modal = [&]
    {
        Frame dialog;
        dialog.CreateFrame(&editor, 300, 200, 80, 60);
        // The check looks 300 ms into the modal run and then quits it, so done is set only after
        // the pointer was tested.
        check.Start(300ms,
                    [&]
                    {
                        free = PointerFree(other, theirs);
                        dialog.QuitModal();
                    });
        dialog.RunModal();
        done = true;
    };
    // Set only by looked's check. afterCheck waits on it up to 500 times 10 ms, which is five
    // seconds.
    std::atomic<bool> checked{false};
    auto looked = [&]
    {
        // looked only arms the check and returns, so the handler goes on to open its menu or
        // returns into the drag's tracking.
        check.Start(300ms,
                    [&]
                    {
                        free = PointerFree(other, theirs);
                        checked = true;
                    });
    };
    // The script goes on once the check has looked (a loaded machine may be slow to get there).
    auto afterCheck = [&checked]
    {
        // If the check never comes, the script goes on after five seconds, and the row then fails
        // on free instead of hanging.
        for (int i = 0; i < 500 && !checked; ++i)
            std::this_thread::sleep_for(10ms);
    };
    struct Case
    {
        char const* name;
        std::function<void()> onPress, onRelease;
        std::function<void(Client&)> script;
        bool free; // while the handler's loop runs
    };
    xcb_window_t in = hostWindow;
    auto click = [in](Client& c)
    {
        // Press and release at (20, 120), which is (20, 20) in the editor.
        c.MoveTo(in, 20, 120);
        c.Button(true);
        c.Button(false);
    };
    // The two modal rows expect the pointer to be free while the handler's loop runs; the menu and
    // the drag expect it to be held.
    Case const cases[] = {
        {"a modal run from the press handler", modal, nullptr, click, true},
        {"a modal run after the release of a followed press", nullptr, modal, click, true},
        {"a menu from the press handler",
         [&]
         {
             looked();
             EXPECT_EQ(RunPopupMenu(list, &editor, 10, 10), nullptr);
             done = true;
         },
         nullptr,
         [click, afterCheck](Client& c)
         {
             click(c);
             afterCheck();
             c.MoveTo(c.screen->root, 700, 700); // a click outside closes it
             c.Button(true);
             c.Button(false);
         },
         false},
        {"a drag while it is followed", looked, [&] { done = true; },
         [in, afterCheck](Client& c)
         {
             // The check fires while the button is down between the two moves, inside the press's
             // tracking. The release afterwards ends the row through onRelease.
             c.MoveTo(in, 20, 120);
             c.Button(true);
             c.MoveTo(in, 24, 120);
             afterCheck();
             c.MoveTo(in, 28, 120);
             c.Button(false);
         },
         false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        free.reset();
        checked = false;
        done = false;
        // The handlers are swapped for each row before its script starts.
        editor.onPress = c.onPress;
        editor.onRelease = c.onRelease;
        Script(c.script);
        EXPECT_TRUE(RunUntil([&] { return done; }, 5000ms));
        JoinScripts();
        // A row whose check never ran fails here.
        ASSERT_TRUE(free.has_value());
        EXPECT_EQ(*free, c.free);
        EXPECT_TRUE(PointerFree(other, theirs)); // nothing held afterwards
        gfx::RunLoop::RunFor(100ms);             // no double click with the next row
        gfx::Dispatcher::Reset();
    }
    // The handlers capture this test's locals, so they are cleared before those locals go out of
    // scope; the editor itself lives until TearDown.
    editor.onPress = nullptr;
    editor.onRelease = nullptr;
}

TEST_F(XcbTest, TheKeyboardStaysWithTheHostAndComesBackWhenDialogsAndMenusClose)
{
    Probe& editor = Embed(hostWindow, 100);
    Shown(hostWindow, 10, 120);
    CascadeList list;
    list.AddItem("One", 1, nullptr, false);
    // focused waits up to 2 s for the input focus to reach w.
    auto focused = [&](xcb_window_t w) { return RunUntil([&] { return host->InputFocus() == w; }, 2000ms); };
    auto windowOf = [](Frame& f) { return gfx::XcbBackend::WindowOf(*f.GetFrameWindow()); };
    xcb_window_t in = hostWindow;
    struct Case
    {
        char const* name;
        std::function<void()> run;
    };
    Case const cases[] = {
        {"a click on the editor",
         [&]
         {
             editor.calls.clear();
             Script(
                 [in](Client& c)
                 {
                     c.MoveTo(in, 20, 120);
                     c.Button(true);
                     c.Button(false);
                 });
             EXPECT_TRUE(RunUntil([&] { return editor.Has("LButtonUp"); }));
             JoinScripts();
         }},
        {"a dialog opened and closed",
         [&]
         {
             Frame dialog;
             dialog.CreateFrame(&editor, 300, 200, 80, 60);
             // The dialog has the focus while it exists. Its destruction at the end of this lambda
             // must give the focus back to the host.
             EXPECT_TRUE(focused(windowOf(dialog)));
         }},
        {"a dialog over a dialog",
         [&]
         {
             Frame dialog;
             dialog.CreateFrame(&editor, 300, 200, 80, 60);
             EXPECT_TRUE(focused(windowOf(dialog)));
             {
                 Frame alert;
                 alert.CreateFrame(&dialog, 320, 220, 60, 40);
                 // When the alert's block ends, the focus has to go back to the dialog under it,
                 // not to the host.
                 EXPECT_TRUE(focused(windowOf(alert)));
             }
             EXPECT_TRUE(focused(windowOf(dialog)));
         }},
        {"a menu dismissed",
         [&]
         {
             // A click outside once the menu runs.
             std::atomic<bool> open{false};
             Once running;
             // The timer fires only while the loop turns, and the next turns after this are the
             // menu's, so open means the menu is running before the script clicks outside.
             running.Start(100ms, [&] { open = true; });
             Script(
                 [&open](Client& c)
                 {
                     // The script waits up to five seconds for the menu before it clicks.
                     for (int i = 0; i < 500 && !open; ++i)
                         std::this_thread::sleep_for(10ms);
                     c.MoveTo(c.screen->root, 700, 700);
                     c.Button(true);
                     c.Button(false);
                 });
             EXPECT_EQ(RunPopupMenu(list, &editor, 10, 10), nullptr);
             JoinScripts();
         }},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row starts with the focus on the host window, set to revert to its parent. After
        // the row and 50 ms of turns, the focus must be back on the host window.
        xcb_set_input_focus(host->c, XCB_INPUT_FOCUS_PARENT, hostWindow, XCB_CURRENT_TIME);
        host->Sync();
        c.run();
        gfx::RunLoop::RunFor(50ms);
        EXPECT_EQ(host->InputFocus(), hostWindow);
        gfx::Dispatcher::Reset();
    }
}

// An animation that never finishes on its own.
class Endless : public Animation::AnimationElement
{
public:
    // Does nothing per frame, so PlaySync cannot end because the animation finishes.
    void NextFrame(Animation::TimeInfo const&) override {}
};

TEST_F(XcbTest, EveryWaitingLoopEndsWhenTheHostWindowOrTheConnectionGoes)
{
    struct Trigger
    {
        char const* name;
        std::function<void(Client& host, xcb_window_t hostWindow, xcb_window_t ours)> run;
    };
    // Destroying the host's window, or closing the back end's connection through the id of the
    // editor's window.
    Trigger const triggers[] = {
        {"the host's window destroyed",
         [](Client& h, xcb_window_t in, xcb_window_t) { xcb_destroy_window(h.c, in); }},
        {"the connection closed by another client",
         [](Client& h, xcb_window_t, xcb_window_t ours) { xcb_kill_client(h.c, ours); }},
    };
    struct Loop
    {
        char const* name;
        std::function<void(XcbTest&, Probe&)> run;
    };
    Loop const loops[] = {
        {"a synchronous animation",
         [](XcbTest&, Probe&) { Animation::EasyAnimation::PlaySync(nullptr, std::make_shared<Endless>()); }},
        {"a modal run",
         [](XcbTest&, Probe& editor)
         {
             Frame dialog;
             dialog.CreateFrame(&editor, 300, 200, 80, 60);
             dialog.RunModal();
         }},
        {"an alert", [](XcbTest&, Probe&) { MessagePopup("Something to say", "Note"); }},
        {"a menu",
         [](XcbTest&, Probe& editor)
         {
             CascadeList list;
             list.AddItem("One", 1, nullptr, false);
             EXPECT_EQ(RunPopupMenu(list, &editor, 10, 10), nullptr);
         }},
        {"the tracking of a press",
         [](XcbTest& t, Probe& editor)
         {
             // The button goes down and stays down until the end.
             xcb_window_t in = t.hostWindow;
             // The presser's own connection holds the button down across the loss. It is let go at
             // the end so the button is not left down for the next row.
             Client presser;
             presser.MoveTo(in, 20, 120);
             presser.Button(true);
             presser.MoveTo(in, 30, 120);
             // Waits for the move to arrive, or for the loss if that comes first.
             EXPECT_TRUE(t.RunUntil([&] { return editor.Has("MouseMoved") || t.backend->Lost(); }));
             // Inside the press handler's tracking until the window system goes.
             while (!editor.Has("LButtonUp") && !gfx::RunLoop::Abandoned(t.surfaces[0].get()))
                 gfx::RunLoop::Turn(true);
             presser.Button(false);
         }},
    };
    // Two triggers by five loops make ten rows. Each row has a fresh editor and, after Disconnect
    // and Connect, a fresh host window and back end.
    for (Trigger const& trigger : triggers)
        for (Loop const& loop : loops)
        {
            SCOPED_TRACE(std::string(loop.name) + ", " + trigger.name);
            Probe& editor = Embed(hostWindow, 100);
            Shown(hostWindow, 10, 120);
            Client* h = host.get();
            xcb_window_t in = hostWindow;
            // The X id of the editor's window, which xcb_kill_client uses to find the back end's
            // connection.
            xcb_window_t ours = gfx::XcbBackend::WindowOf(*surfaces[0]);
            Script(
                [h, in, ours, &trigger](Client&)
                {
                    // The trigger comes 400 ms after the script starts, while the loop below is
                    // waiting.
                    std::this_thread::sleep_for(400ms);
                    trigger.run(*h, in, ours);
                    h->Sync();
                });
            auto start = std::chrono::steady_clock::now();
            {
                // The loops are the editor's, as when one of its handlers runs them.
                gfx::RunLoop::EditorScope scope(surfaces[0].get());
                loop.run(*this, editor);
            }
            JoinScripts();
            // Each loop must notice the loss and return within 3 s of its start.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
            EXPECT_TRUE(gfx::RunLoop::Abandoned(surfaces[0].get()));
            EXPECT_FALSE(gfx::Dispatcher::Tracking());
            // Inert until it is closed; then a new editor in a new host window works.
            editor.ForceRepaint();
            gfx::RunLoop::Turn(false);
            // The old host window or connection is gone, so the next row needs a new host, back
            // end and loop binding.
            Disconnect();
            Connect();
        }
}

// The host hides or shows the window holding the editor; the dialogs stay with their editor.
// Like a DAW's plug-in window: a client top-level (hostWindow) with the host's window for the
// editor inside it. These tests run with no window manager and under openbox (TORVANE_TEST_WM).
class XcbHostWindow : public XcbTest
{
public:
    void SetUp() override
    {
        XcbTest::SetUp();
        // When the base SetUp skipped or failed, nothing more is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        // A non-empty Manager() means the server runs under a window manager, and the state waited
        // for below depends on that.
        manager = !XvfbServer::Manager().empty();
        wmState = host->Atom("WM_STATE");
        // Under a manager the top-level becomes normal (1). Without one, WM_STATE is never set, so
        // it reads -1.
        ASSERT_TRUE(RunUntil([&] { return Managed(hostWindow) == (manager ? 1 : -1); }, 5000ms));
        // Managed as made: no state of another window (one that had the same id) carried over.
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(host->c, xcb_get_geometry(host->c, hostWindow), nullptr);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, 200);
        EXPECT_EQ(g->height, 150);
        std::free(g);
        // The host's inner window covers the whole top-level at (0, 0) with a white background, so
        // any area the editor does not cover reads white.
        inner = xcb_generate_id(host->c);
        std::uint32_t values[] = {host->screen->white_pixel};
        xcb_create_window(host->c, XCB_COPY_FROM_PARENT, inner, hostWindow, 0, 0, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, host->screen->root_visual, XCB_CW_BACK_PIXEL,
                          values);
        xcb_map_window(host->c, inner);
        host->Sync();
    }

    // WM_STATE of a window: 0 withdrawn, 1 normal, 3 iconic, -1 none.
    int Managed(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            host->c, xcb_get_property(host->c, 0, w, wmState, XCB_ATOM_ANY, 0, 2), nullptr);
        int state = -1;
        // Only a format-32 value of at least four bytes is read, and its first word is the state.
        // An absent or odd property reads as -1.
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            state = static_cast<int>(*static_cast<std::uint32_t*>(xcb_get_property_value(r)));
        std::free(r);
        return state;
    }
    xcb_window_t TransientFor(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            host->c, xcb_get_property(host->c, 0, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        xcb_window_t owner = 0;
        // 0 when the property is not set.
        if (r && xcb_get_property_value_length(r) >= 4)
            owner = *static_cast<xcb_window_t*>(xcb_get_property_value(r));
        std::free(r);
        return owner;
    }
    xcb_window_t Parent(xcb_window_t w)
    {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(host->c, xcb_query_tree(host->c, w), nullptr);
        // 0 when the query fails, as it does for a window that no longer exists.
        xcb_window_t p = t ? t->parent : 0;
        std::free(t);
        return p;
    }
    bool Mapped(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(host->c, xcb_get_window_attributes(host->c, w), nullptr);
        // An unviewable window counts as mapped: its own map request stands even while an ancestor
        // is unmapped.
        bool mapped = a && a->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(a);
        return mapped;
    }

    // What the host does, from a client of its own: withdraw its top-level (ICCCM: unmap it and
    // tell the manager), map it again, iconify it.
    static void Withdraw(Client& c, xcb_window_t top)
    {
        // The unmap is followed by a synthetic UnmapNotify sent to the root with the substructure
        // masks, which a manager selects on the root.
        xcb_unmap_window(c.c, top);
        xcb_unmap_notify_event_t n{};
        n.response_type = XCB_UNMAP_NOTIFY;
        n.event = c.screen->root;
        n.window = top;
        xcb_send_event(c.c, 0, c.screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<char const*>(&n));
        c.Sync();
    }
    static void Iconify(Client& c, xcb_window_t top)
    {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = top;
        // A WM_CHANGE_STATE message to the root asks the manager to iconify the window.
        m.type = c.Atom("WM_CHANGE_STATE");
        m.data.data32[0] = 3; // IconicState
        xcb_send_event(c.c, 0, c.screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<char const*>(&m));
        c.Sync();
    }
    // Shows the top-level again and waits until the editor responds.
    void ShowAgain(Probe& editor)
    {
        xcb_map_window(host->c, hostWindow);
        host->Sync();
        // Waits for the back end to count the surface as shown, then for its paint, then checks
        // that a click still arrives.
        ASSERT_TRUE(RunUntil([&] { return !backend->Hidden(*surfaces[0]); }, 5000ms));
        Shown(inner, 10, 120);
        editor.calls.clear();
        // Reset before the click so that it cannot be taken as the second of a double click.
        gfx::Dispatcher::Reset();
        xcb_window_t in = inner;
        Script(
            [in](Client& c)
            {
                c.MoveTo(in, 20, 120);
                c.Button(true);
                c.Button(false);
            });
        EXPECT_TRUE(RunUntil([&] { return editor.Has("LButtonUp"); }, 5000ms));
        JoinScripts();
    }

    bool manager = false;
    xcb_atom_t wmState = 0;
    xcb_window_t inner = 0; // the host's window for the editor
};

TEST_F(XcbHostWindow, ADialogIsTransientForTheClientTopLevelAndAnAlertForItsDialog)
{
    Probe& editor = Embed(inner, 100);
    Shown(inner, 10, 120);
    // Two rounds, so the ownership must hold again after a hide and a show.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first shown" : "after a hide and a show");
        // Under a manager the top-level sits in the manager's frame, which is never the owner.
        if (manager)
        {
            // Under a manager, hostWindow has been reparented into the manager's frame, yet the
            // dialog's owner below is still hostWindow.
            EXPECT_NE(Parent(hostWindow), host->screen->root);
        }
        {
            Frame dialog;
            dialog.CreateFrame(&editor, 300, 200, 80, 60);
            xcb_window_t const dialogWindow = gfx::XcbBackend::WindowOf(*dialog.GetFrameWindow());
            // The dialog is transient for the top-level hostWindow, not for the inner window that
            // holds the editor.
            EXPECT_EQ(TransientFor(dialogWindow), hostWindow);
            Frame alert;
            alert.CreateFrame(&dialog, 320, 220, 60, 40);
            // An alert is owned by the dialog it was made over.
            EXPECT_EQ(TransientFor(gfx::XcbBackend::WindowOf(*alert.GetFrameWindow())), dialogWindow);
        }
        // Both frames are gone by now, destroyed at the end of the block above.
        Withdraw(*host, hostWindow);
        ASSERT_TRUE(RunUntil([&] { return backend->Hidden(*surfaces[0]); }, 5000ms));
        ShowAgain(editor);
    }
}

TEST_F(XcbHostWindow, AHideEndsEveryNestedLoopOfTheEditorAndAShowMakesItRespondAgain)
{
    Probe& editor = Embed(inner, 100);
    Shown(inner, 10, 120);
    // A folder that exists, for the file dialog to open in.
    FileDialog::SetLastFolder(::testing::TempDir().c_str());
    struct Loop
    {
        char const* name;
        std::function<void(XcbHostWindow&, Probe&)> run;
    };
    Loop const loops[] = {
        {"an alert", [](XcbHostWindow&, Probe&) { MessagePopup("Something to say", "Note"); }},
        {"a question", [](XcbHostWindow&, Probe&) { EXPECT_FALSE(MessageYesNoPopup("Go on?", "Question")); }},
        {"a dialog's modal run",
         [](XcbHostWindow&, Probe& e)
         {
             Frame dialog;
             dialog.CreateFrame(&e, 300, 200, 80, 60);
             dialog.RunModal();
         }},
        {"the file dialog",
         [](XcbHostWindow&, Probe&)
         {
             FileDialog::TypeList types;
             types.Add("Wave", "wav");
             String path("unchanged");
             // When the hide ends it, OpenDialog reports false and leaves path as it was.
             EXPECT_FALSE(FileDialog::OpenDialog("Import", types, path));
             EXPECT_STREQ(path, "unchanged");
         }},
        {"a menu",
         [](XcbHostWindow&, Probe& e)
         {
             CascadeList list;
             list.AddItem("One", 1, nullptr, false);
             EXPECT_EQ(RunPopupMenu(list, &e, 10, 10), nullptr);
         }},
        {"a drag",
         [](XcbHostWindow& t, Probe& e)
         {
             // The button goes down, moves and stays down: the drag ends as a release where it is.
             gfx::Dispatcher::Reset(); // a press, not the second of a double click
             Client presser;
             presser.MoveTo(t.inner, 20, 120);
             presser.Button(true);
             // (30, 125) of inner is (30, 25) in the editor, which is where the release must be
             // reported.
             presser.MoveTo(t.inner, 30, 125);
             EXPECT_TRUE(t.RunUntil([&] { return e.Has("MouseMoved(30,25)"); }, 5000ms));
             while (!e.Has("LButtonUp") && !gfx::RunLoop::Abandoned(t.surfaces[0].get()))
                 gfx::RunLoop::Turn(true);
             std::string calls;
             for (auto const& c : e.calls)
                 calls += c + " ";
             EXPECT_TRUE(e.Has("LButtonUp(30,25)")) << calls;
             // Lets go of the button held on the presser's connection.
             presser.Button(false);
         }},
    };
    for (Loop const& loop : loops)
    {
        SCOPED_TRACE(loop.name);
        editor.calls.clear();
        xcb_window_t const top = hostWindow;
        Script(
            [top](Client& c)
            {
                std::this_thread::sleep_for(400ms);
                // The script withdraws the top-level on its own connection 400 ms in, while the
                // loop waits.
                Withdraw(c, top);
            });
        auto const start = std::chrono::steady_clock::now();
        {
            gfx::RunLoop::EditorScope scope(surfaces[0].get());
            loop.run(*this, editor);
        }
        // Ended by the hide, as cancelled, well before anyone could have answered it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        JoinScripts();
        EXPECT_TRUE(backend->Hidden(*surfaces[0]));
        EXPECT_FALSE(gfx::Dispatcher::Tracking());
        {
            // Started while hidden: returns at once, and no window is mapped.
            gfx::RunLoop::EditorScope scope(surfaces[0].get());
            Frame dialog;
            dialog.CreateFrame(&editor, 300, 200, 80, 60);
            // A dialog made while the host is hidden is not mapped, and its RunModal returns
            // without waiting.
            EXPECT_FALSE(Mapped(gfx::XcbBackend::WindowOf(*dialog.GetFrameWindow())));
            auto const again = std::chrono::steady_clock::now();
            dialog.RunModal();
            EXPECT_LT(std::chrono::steady_clock::now() - again, 5s);
        }
        // Each row ends with the editor shown and answering clicks, so the next loop starts from
        // the same state.
        ShowAgain(editor);
    }
}

TEST_F(XcbHostWindow, AHiddenHostWindowInsideItsTopLevelEndsTheEditorsModalRun)
{
    // The host unmaps only its own window for the editor (the top-level stays).
    Probe& editor = Embed(inner, 100);
    Shown(inner, 10, 120);
    xcb_window_t const in = inner;
    Script(
        [in](Client& c)
        {
            std::this_thread::sleep_for(400ms);
            // Only inner is unmapped; hostWindow stays mapped.
            xcb_unmap_window(c.c, in);
            c.Sync();
        });
    auto const start = std::chrono::steady_clock::now();
    {
        gfx::RunLoop::EditorScope scope(surfaces[0].get());
        Frame dialog;
        dialog.CreateFrame(&editor, 300, 200, 80, 60);
        dialog.RunModal();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    JoinScripts();
    EXPECT_TRUE(backend->Hidden(*surfaces[0]));
    xcb_map_window(host->c, inner);
    host->Sync();
    // Mapping inner again is enough for the editor to count as shown.
    EXPECT_TRUE(RunUntil([&] { return !backend->Hidden(*surfaces[0]); }, 5000ms));
}

TEST_F(XcbHostWindow, AnIconifiedTopLevelKeepsItsDialog)
{
    // Without a manager nothing iconifies: the row runs under one.
    if (!manager) return;
    Probe& editor = Embed(inner, 100);
    Shown(inner, 10, 120);
    xcb_window_t const top = hostWindow;
    Script(
        [top](Client& c)
        {
            std::this_thread::sleep_for(300ms);
            Iconify(c, top);
        });
    auto dialog = std::make_unique<Frame>();
    dialog->CreateFrame(&editor, 300, 200, 80, 60);
    bool iconified = false, stillRunning = false;
    Once check;
    // poll re-arms itself every 20 ms until WM_STATE reads 3 (iconic), then arms the one-second
    // check instead. Re-arming from inside the action works because Once stops its timer first.
    std::function<void()> poll = [&]
    {
        if (Managed(hostWindow) == 3 && !iconified)
        {
            iconified = true;
            // A second later the dialog still runs.
            check.Start(1000ms,
                        [&]
                        {
                            // stillRunning needs both the run going on and the editor not counted
                            // as hidden.
                            stillRunning = dialog->IsRunningModal() && !backend->Hidden(*surfaces[0]);
                            // The run is quit here, so its end does not depend on the iconify.
                            dialog->QuitModal();
                        });
            return;
        }
        if (!iconified) check.Start(20ms, poll);
    };
    check.Start(20ms, poll);
    auto const start = std::chrono::steady_clock::now();
    {
        gfx::RunLoop::EditorScope scope(surfaces[0].get());
        dialog->RunModal();
    }
    JoinScripts();
    EXPECT_TRUE(iconified);
    EXPECT_TRUE(stillRunning);
    // The run lasts about one second beyond the iconify, and 10 s bounds the whole of it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The dialog goes first: a manager centres it over the editor it belongs to.
    dialog.reset();
    ShowAgain(editor);
}

TEST_F(XcbHostWindow, AnotherEditorsDialogRunsOnWhileOneEditorIsHidden)
{
    Probe& first = Embed(inner, 100);
    Shown(inner, 10, 120);
    xcb_window_t const otherTop = host->MakeWindow(400, 0, 200, 150);
    // The second top-level is waited for like the first, so a manager has taken it before its
    // editor is embedded.
    ASSERT_TRUE(RunUntil([&] { return Managed(otherTop) == (manager ? 1 : -1); }, 5000ms));
    Probe& second = Embed(otherTop, 100);
    Shown(otherTop, 10, 120);
    xcb_window_t const top = hostWindow;
    Script(
        [top](Client& c)
        {
            std::this_thread::sleep_for(300ms);
            Withdraw(c, top);
        });
    auto dialog = std::make_unique<Frame>();
    dialog->CreateFrame(&second, 300, 200, 80, 60);
    // The dialog belongs to the second editor, so its owner is the second top-level.
    EXPECT_EQ(TransientFor(gfx::XcbBackend::WindowOf(*dialog->GetFrameWindow())), otherTop);
    bool firstHidden = false, stillRunning = false;
    Once check;
    std::function<void()> poll = [&]
    {
        if (backend->Hidden(*surfaces[0]) && !firstHidden)
        {
            firstHidden = true;
            check.Start(1000ms,
                        [&]
                        {
                            stillRunning = dialog->IsRunningModal();
                            dialog->QuitModal();
                        });
            return;
        }
        if (!firstHidden) check.Start(20ms, poll);
    };
    check.Start(20ms, poll);
    {
        gfx::RunLoop::EditorScope scope(surfaces[1].get());
        // The run belongs to the second editor, and the first editor's hide must not end it.
        dialog->RunModal();
    }
    JoinScripts();
    EXPECT_TRUE(firstHidden);
    EXPECT_TRUE(stillRunning);
    EXPECT_FALSE(backend->Hidden(*surfaces[1]));
    // The dialog and the other top-level go first: a manager may place them over the editor.
    dialog.reset();
    xcb_unmap_window(host->c, otherTop);
    host->Sync();
    ShowAgain(first);
}
} // namespace

namespace
{
// A manager reparents a top-level into its frame first and marks it (WM_STATE) only afterwards:
// an editor embedded in between is withdrawn, and shown once the mark comes. The test plays the
// manager itself, so it runs only where no real one does.
TEST_F(XcbHostWindow, AnEditorEmbeddedBeforeTheManagerMarksItsTopLevelIsShownOnceMarked)
{
    // The test takes the manager's part itself, so it runs only when no real manager runs.
    if (manager) return;
    xcb_window_t const selection = host->MakeWindow(0, 0, 1, 1);
    // Owning WM_S0, the ICCCM manager selection for screen 0, marks a manager as present.
    xcb_set_selection_owner(host->c, selection, host->Atom("WM_S0"), XCB_CURRENT_TIME);
    xcb_window_t const frame = host->MakeWindow(0, 0, 220, 190);
    // The top-level is reparented into a frame at (0, 20), still with no WM_STATE.
    xcb_reparent_window(host->c, hostWindow, frame, 0, 20);
    host->Sync();
    Embed(inner, 100);
    // Embedded while its top-level is reparented but unmarked, the editor counts as hidden.
    EXPECT_TRUE(RunUntil([&] { return backend->Hidden(*surfaces[0]); }, 5000ms)) << "not yet marked";
    // WM_STATE holds the state and an icon window: 1 is NormalState, here with no icon.
    std::uint32_t const normal[2] = {1, XCB_NONE};
    xcb_change_property(host->c, XCB_PROP_MODE_REPLACE, hostWindow, wmState, wmState, 32, 2, normal);
    host->Sync();
    EXPECT_TRUE(RunUntil([&] { return !backend->Hidden(*surfaces[0]); }, 5000ms)) << "marked normal";
    // 0 is WithdrawnState, and the editor counts as hidden again.
    std::uint32_t const withdrawn[2] = {0, XCB_NONE};
    xcb_change_property(host->c, XCB_PROP_MODE_REPLACE, hostWindow, wmState, wmState, 32, 2, withdrawn);
    host->Sync();
    EXPECT_TRUE(RunUntil([&] { return backend->Hidden(*surfaces[0]); }, 5000ms)) << "withdrawn";
}
} // namespace

namespace
{
// The window manager's close of a dialog (its close button, Alt+F4: WM_DELETE_WINDOW, which the
// dialog announces) ends its modal run as Escape does, that is as its Cancel button.
TEST_F(XcbHostWindow, TheManagersCloseOfADialogEndsItsRunAsEscape)
{
    Probe& editor = Embed(inner, 100);
    Shown(inner, 10, 120);
    struct Cancellable : Frame
    {
        bool cancelled = false;
        // Ends the run the way Escape does. cancelled records that this path, and not the give-up
        // timer, ended it.
        bool CancelByKey() override
        {
            cancelled = true;
            QuitModal();
            return true;
        }
    } dialog;
    dialog.CreateFrame(&editor, 300, 200, 80, 60);
    xcb_window_t const window = gfx::XcbBackend::WindowOf(*dialog.GetFrameWindow());
    Script(
        [window](Client& c)
        {
            std::this_thread::sleep_for(300ms);
            xcb_client_message_event_t m{};
            m.response_type = XCB_CLIENT_MESSAGE;
            m.format = 32;
            m.window = window;
            m.type = c.Atom("WM_PROTOCOLS");
            m.data.data32[0] = c.Atom("WM_DELETE_WINDOW");
            // The WM_PROTOCOLS message carries WM_DELETE_WINDOW in its first word. It is sent with
            // no event mask, so it goes to the client that made the dialog's window.
            xcb_send_event(c.c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char const*>(&m));
            c.Sync();
        });
    // Ignored, the run would go on: it is ended after a while so that the test fails, not hangs.
    Once giveUp;
    // The give-up fires at 10 s, and the 5 s check below fails well before that.
    giveUp.Start(10000ms, [&] { dialog.QuitModal(); });
    auto const start = std::chrono::steady_clock::now();
    {
        gfx::RunLoop::EditorScope scope(surfaces[0].get());
        dialog.RunModal();
    }
    JoinScripts();
    // cancelled stays false when only the give-up ended the run.
    EXPECT_TRUE(dialog.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}
} // namespace
