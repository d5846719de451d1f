/*
 * Runs scripted input against a virtual clock for tests. Tests queue steps with the pointer, key
 * and Then helpers; all of them go through Push, which stamps each step one scriptStep after the
 * previous one and keeps the deque in time order. NextEvent hands out the steps that are due and
 * runs actions on the focused editor's strand. Wait jumps the clock to the next step or timer
 * instead of sleeping, unless a Poster is held, in which case WaitForPoster sleeps on the eventfd.
 * Only the woken flag, the eventfd, the posters count and the clock are touched from other
 * threads.
 */
#include "platform/gfx/headless/HeadlessBackend.h"

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/gfx/RunLoop.h"
#include "platform/gfx/Surface.h"

namespace gfx
{
HeadlessBackend::HeadlessBackend()
    : now(TimePoint{} + std::chrono::hours(1)), scriptTime(Now()), lastInput(Now()),
      wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    // Strings drawn while this backend lives are recorded into strings; the destructor unsets the
    // record before strings is destroyed.
    SetDrawnStringRecord(&strings);
}

HeadlessBackend::~HeadlessBackend()
{
    SetDrawnStringRecord(nullptr);
    if (wakeFd >= 0) close(wakeFd);
}

void HeadlessBackend::Wake()
{
    // The flag is what TakeWake and Run test; the eventfd write only makes a poll in WaitForPoster
    // return, so a failed write is dropped.
    woken.store(true);
    std::uint64_t one = 1;
    if (wakeFd >= 0)
    {
        ssize_t written = write(wakeFd, &one, sizeof one);
        (void)written;
    }
}

bool HeadlessBackend::TakeWake()
{
    // The exchange clears the flag, so several wakes before one take count once; the nonblocking
    // read empties the counter so the next poll blocks again.
    if (!woken.exchange(false)) return false;
    std::uint64_t count = 0;
    if (wakeFd >= 0)
    {
        ssize_t drained = read(wakeFd, &count, sizeof count);
        (void)drained;
    }
    return true;
}

HeadlessBackend::Poster::Poster(HeadlessBackend& b) : backend(b)
{
    backend.posters.fetch_add(1);
}

HeadlessBackend::Poster::~Poster()
{
    backend.posters.fetch_sub(1);
    // The wake lets a poll in progress return, so the next Wait sees the count and can fail at
    // once instead of sleeping out the poster budget.
    backend.Wake();
}

bool HeadlessBackend::NextEvent(InputEvent& event)
{
    // Only steps due at or before the clock are taken; a later step leaves event untouched and
    // returns false.
    while (!script.empty() && script.front().event.time <= Now())
    {
        Step step = std::move(script.front());
        script.pop_front();
        lastInput = Now();
        if (!step.action)
        {
            event = step.event;
            // Example: with inputCost 5ms, an event handed out at T leaves the clock at T+5ms.
            now.store(Now() + inputCost);
            return true;
        }
        // What the action scripts comes next, before the steps already waiting; and the
        // turn ends with the action, so what it caused is painted before the next step.
        struct Inserting
        {
            // While the action runs, Push puts new steps at the front in call order. Example: with
            // a 10ms step, an action at T that pushes two events gives them T+10ms and T+20ms at
            // indexes 0 and 1, ahead of older steps. The destructor clears the mode even if the
            // action throws.
            HeadlessBackend& b;
            explicit Inserting(HeadlessBackend& backend) : b(backend)
            {
                b.inserting = true;
                b.insertAt = 0;
                b.insertTime = b.Now();
            }
            ~Inserting() { b.inserting = false; }
        } inserting(*this);
        // An action stands for the user's input: it runs where that input would be handled, on
        // the strand of the editor that has the focus (inside whatever loop waits there).
        RunLoop::RunOnEditor(RunLoop::EditorOf(focused), step.action);
        // Returning false ends the turn, so the action's effects are painted before the next step.
        return false;
    }
    return false;
}

void HeadlessBackend::Then(std::function<void()> action)
{
    Push(Step{InputEvent{}, std::move(action)});
}

void HeadlessBackend::Wait(std::optional<TimePoint> until)
{
    // A wake wins over everything and leaves the clock where it is.
    if (TakeWake())
    {
        quietSince.reset();
        return;
    }
    if (!script.empty())
    {
        TimePoint next = script.front().event.time;
        if (!until || next <= *until)
        {
            quietSince.reset();
            // The clock jumps to the next step but never goes back.
            now.store(std::max(Now(), next));
            return;
        }
    }
    if (posters.load() > 0)
    {
        WaitForPoster(until);
        return;
    }
    if (!until) Starved("a wait with nothing scripted and no timer would never end");
    // Only a nested open-ended wait with an empty script fails here, and only once more than
    // starvationBudget has passed on the virtual clock since the last input.
    if (script.empty() && RunLoop::InOpenEndedWait() && *until - lastInput > starvationBudget)
        Starved("a nested wait ran out of scripted input");
    now.store(std::max(Now(), *until));
}

void HeadlessBackend::WaitForPoster(std::optional<TimePoint> until)
{
    // Another thread may post: sleep for real until it wakes the loop, or until the next
    // timer, the virtual clock following the real one meanwhile.
    auto const start = std::chrono::steady_clock::now();
    // quietSince carries over across successive waits, so the budget counts all the time spent
    // without a wake, not one call.
    if (!quietSince) quietSince = start;
    auto const deadline = *quietSince + posterBudget;
    auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline - start);
    // Example: with a 30s budget, 10s already quiet and a timer 2s away, span becomes 2s and the
    // wait is timed.
    bool timed = until && *until - Now() < span;
    if (timed) span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(*until - Now());
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(span).count();
    pollfd fd{wakeFd, POLLIN, 0};
    // The clamp caps one poll at 60s; a longer span is covered by further waits.
    poll(&fd, 1, static_cast<int>(std::clamp<long long>(ms, 0, 60000)));
    auto const slept = std::chrono::steady_clock::now() - start;
    if (TakeWake())
    {
        quietSince.reset();
        TimePoint const woke = Now() + slept;
        // The virtual clock moves by the real time slept, capped at until.
        now.store(until ? std::max(Now(), std::min(*until, woke)) : woke);
        return;
    }
    if (timed)
    {
        now.store(std::max(Now(), *until));
        return;
    }
    if (std::chrono::steady_clock::now() >= deadline)
        Starved("a wait for another thread's post was never woken");
    // Deadline not reached yet: the next wait goes on with what is left of the budget.
    now.store(Now() + slept);
}

void HeadlessBackend::Starved(std::string const& why)
{
    lastInput = Now(); // the next wait gets a budget of its own
    quietSince.reset();
    // onFailure is called before the throw.
    if (onFailure) onFailure(why);
    throw HeadlessStarved(why);
}

void HeadlessBackend::SurfaceCreated(Surface& surface)
{
    // A new surface starts at the screen origin 0,0 until Move places it.
    origins[&surface] = Point{};
    if (refuseWindows) windowless.insert(&surface);
}

void HeadlessBackend::SurfaceDestroyed(Surface& surface)
{
    origins.erase(&surface);
    windowless.erase(&surface);
    if (focused == &surface) focused = nullptr;
    // Scripted events aimed at the surface are dropped; actions stay.
    std::erase_if(script, [&surface](Step const& s) { return !s.action && s.event.surface == &surface; });
}

Point HeadlessBackend::ScreenOrigin(Surface const& surface)
{
    auto found = origins.find(&surface);
    // An unknown surface reads as 0,0.
    return found == origins.end() ? Point{} : found->second;
}

void HeadlessBackend::Move(Surface& surface, Point screen)
{
    origins[&surface] = screen;
}

bool HeadlessBackend::Grab(Surface&, bool on)
{
    if (on && refuseGrabs) return false;
    grabs += on ? 1 : -1;
    return true;
}

void HeadlessBackend::Add(InputEvent event)
{
    Push(Step{event, nullptr});
}

void HeadlessBackend::Push(Step step)
{
    lastInput = Now();
    if (inserting)
    {
        // insertTime is raised to the clock first, so inserted steps never lie in the past.
        insertTime = std::max(insertTime, Now()) + scriptStep;
        step.event.time = insertTime;
        script.insert(script.begin() + static_cast<std::ptrdiff_t>(insertAt++), std::move(step));
        return;
    }
    scriptTime = std::max(scriptTime, Now()) + scriptStep;
    step.event.time = scriptTime;
    script.push_back(std::move(step));
}

void HeadlessBackend::MoveTo(Surface& surface, int x, int y, unsigned modifiers)
{
    // The origin is read now, so moving the surface later does not shift events already queued.
    Point o = ScreenOrigin(surface);
    Add(InputEvent{InputEvent::Motion, &surface, o.x + x, o.y + y, 0, modifiers, {}});
}

void HeadlessBackend::Press(Surface& surface, int x, int y, unsigned button, unsigned modifiers)
{
    Point o = ScreenOrigin(surface);
    Add(InputEvent{InputEvent::Press, &surface, o.x + x, o.y + y, button, modifiers, {}});
}

void HeadlessBackend::Release(Surface& surface, int x, int y, unsigned button, unsigned modifiers)
{
    Point o = ScreenOrigin(surface);
    Add(InputEvent{InputEvent::Release, &surface, o.x + x, o.y + y, button, modifiers, {}});
}

void HeadlessBackend::Type(Surface& surface, char const* text, unsigned modifiers)
{
    // A null text queues nothing.
    for (auto const* s = reinterpret_cast<unsigned char const*>(text); s && *s;)
    {
        InputEvent e{InputEvent::KeyDown, &surface, 0, 0, 0, modifiers, {}};
        int n = 1;
        // Counts the continuation bytes after the lead byte, at most four bytes. Example: "é"
        // (0xC3 0xA9) gives one event carrying both bytes.
        while (n < 4 && (s[n] & 0xC0) == 0x80)
            ++n;
        for (int i = 0; i < n; ++i)
            e.text[i] = static_cast<char>(s[i]);
        s += n;
        Add(e);
    }
}

void HeadlessBackend::Key(Surface& surface, unsigned key, unsigned modifiers)
{
    InputEvent e{InputEvent::KeyDown, &surface, 0, 0, 0, modifiers, {}};
    e.key = key;
    Add(e);
}

void HeadlessBackend::Click(Surface& surface, int x, int y, unsigned button, unsigned modifiers)
{
    Press(surface, x, y, button, modifiers);
    Release(surface, x, y, button, modifiers);
}

void HeadlessBackend::DoubleClick(Surface& surface, int x, int y, unsigned modifiers)
{
    Click(surface, x, y, kButtonLeft, modifiers);
    Click(surface, x, y, kButtonLeft, modifiers);
}

void HeadlessBackend::Drag(Surface& surface, Point from, Point to, int steps, unsigned button,
                           unsigned modifiers)
{
    Press(surface, from.x, from.y, button, modifiers);
    steps = std::max(steps, 1);
    // Integer division. Example: from x 0 to 10 in 4 steps gives moves at 2, 5, 7, 10; the last
    // move always lands on to.
    for (int i = 1; i <= steps; ++i)
        MoveTo(surface, from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps,
               modifiers);
    Release(surface, to.x, to.y, button, modifiers);
}

void HeadlessBackend::Run()
{
    // The loop stops after 100000 turns without reporting it.
    for (int turns = 0; turns < 100000; ++turns)
    {
        if (script.empty() && !RunLoop::PaintPending() && !woken.load()) return;
        RunLoop::Turn(true);
    }
}

Pixel HeadlessBackend::Probe(Surface& surface, int x, int y) const
{
    cairo_surface_t* image = surface.BackBuffer();
    // The flush puts pending cairo drawing into memory before the raw bytes are read.
    cairo_surface_flush(image);
    if (x < 0 || y < 0 || x >= surface.Width() || y >= surface.Height()) return Pixel{};
    unsigned char const* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    std::uint32_t p = reinterpret_cast<std::uint32_t const*>(row)[x];
    int a = (p >> 24) & 0xFF;
    // Undoes the premultiplication with rounding. Example: a=128 and a stored 64 give
    // (64*255+64)/128 = 128; a zero alpha gives zero.
    auto straight = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
    return Pixel{straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF), a};
}

cairo_surface_t* HeadlessBackend::Snapshot(Surface& surface) const
{
    cairo_surface_t* copy =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surface.Width(), surface.Height());
    cairo_t* cr = cairo_create(copy);
    // SOURCE copies the pixels, alpha included, without blending.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface.BackBuffer(), 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return copy;
}

bool HeadlessBackend::WritePng(Surface& surface, char const* path) const
{
    return cairo_surface_write_to_png(surface.BackBuffer(), path) == CAIRO_STATUS_SUCCESS;
}

std::vector<DrawnString> HeadlessBackend::FindStrings(std::string const& text) const
{
    std::vector<DrawnString> found;
    // The match is exact, and results keep drawing order.
    for (DrawnString const& s : strings)
        if (s.text == text) found.push_back(s);
    return found;
}
} // namespace gfx
