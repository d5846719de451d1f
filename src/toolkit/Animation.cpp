/*
 * Runs timed animations. A Clock is a timer that, on each firing, hands every listener the time
 * since its origin and since its last tick; elements listen to a clock, a tween turns elapsed time
 * into a float passed to a setter, and a ParallelSequence starts its children together and
 * finishes when all have. A Player is both the clock and the owner of one element: PlaySync pumps
 * the run loop until the element finishes, while PlayAsync leaves a player that deletes itself
 * after the tick on which its element finished. Listener changes made during a tick wait until the
 * walk ends.
 */
#include "toolkit/Animation.h"

#include <algorithm>
#include <chrono>

#include "platform/gfx/RunLoop.h"
#include "toolkit/Window.h"

namespace Animation
{
namespace
{
// Live counts kept by the constructors and destructors, read through the NumLive methods.
std::size_t liveElements = 0;
std::size_t livePlayers = 0;
} // namespace

// ---------------------------------------------------------------------------------------------
// Clock and listeners

ClockListener::~ClockListener()
{
    // ForgetListener, not RemoveListener: a listener being destroyed must leave no pending entry,
    // and during a tick its slot is nulled so the walk skips it.
    if (clock != nullptr) clock->ForgetListener(this);
}

void ClockListener::SetClock(Clock* newClock, bool addListener)
{
    // With addListener false the new clock is only recorded and its ticks do not reach this
    // listener, which is how sequences and players detach elements.
    if (clock != nullptr) clock->RemoveListener(this);
    clock = newClock;
    if (addListener && clock != nullptr) clock->AddListener(this);
}

// A rate of zero or less becomes 1, so the 1000 / framesPerSecond in Start never divides by zero.
Clock::Clock(int fps) : framesPerSecond(std::max(fps, 1)) {}

Clock::~Clock()
{
    ticking = true;
    // Listeners still pointing here are cut loose, so their own destructors later do not call into
    // this clock.
    for (ClockListener* l : listeners)
        if (l != nullptr && l->clock == this) l->clock = nullptr;
    for (ClockListener* l : pendingAdds)
        if (l->clock == this) l->clock = nullptr;
    ticking = false;
}

void Clock::TimerEvent(int)
{
    DoTick();
}

void Clock::Start()
{
    if (paused)
    {
        // The origin moves forward by the paused span: paused at 700 ms elapsed and restarted at
        // absolute 5000, the origin becomes 4300, so sinceOrigin resumes at 700.
        origin = GetAbsoluteTime() - elapsedAtPause;
        paused = false;
    }
    lastTick = origin;
    // Integer division: at 60 frames per second, timer 0 fires every 16 ms.
    StartTimer(0, static_cast<unsigned>(1000 / framesPerSecond));
}

void Clock::Pause()
{
    paused = true;
    elapsedAtPause = GetAbsoluteTime() - origin;
}

void Clock::Stop()
{
    StopTimer(0);
    // Clearing paused means a later Start keeps the current origin instead of resuming from
    // elapsedAtPause.
    paused = false;
}

std::uint32_t Clock::GetAbsoluteTime()
{
    auto const ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(TimerService::Now().time_since_epoch()).count();
    // Cut to 32 bits, the value wraps; the unsigned subtractions in DoTick and NextFrame still
    // give the right difference across one wrap.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

void Clock::DoTick()
{
    // A tick arriving while one is being delivered is dropped rather than re-entering the walk.
    if (ticking) return;
    std::uint32_t const now = GetAbsoluteTime();
    // With origin 1000, lastTick 1400 and now 1416, listeners get 416 since the origin and 16
    // since the last tick.
    TimeInfo const t{now - origin, now - lastTick};
    lastTick = now;
    ticking = true;
    // By index: the list keeps its length during the walk (changes wait), and an entry of a
    // listener destroyed meanwhile is null.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        if (ClockListener* l = listeners[i]) l->ClockTick(t);
    ticking = false;
    // Run after ticking is cleared, so AddListener and RemoveListener act directly instead of
    // queueing again.
    ApplyPending();
}

void Clock::ApplyPending()
{
    // Slots nulled mid-tick go first; adds are applied before removes, so a listener added and
    // removed in one tick ends up out.
    std::erase(listeners, nullptr);
    std::vector<ClockListener*> adds;
    std::vector<ClockListener*> removes;
    adds.swap(pendingAdds);
    removes.swap(pendingRemoves);
    for (ClockListener* l : adds)
        AddListener(l);
    for (ClockListener* l : removes)
        RemoveListener(l);
}

void Clock::AddListener(ClockListener* l)
{
    if (ticking)
        pendingAdds.push_back(l);
    else
        listeners.push_back(l);
}

void Clock::RemoveListener(ClockListener* l)
{
    if (ticking)
    {
        pendingRemoves.push_back(l);
        return;
    }
    auto it = std::find(listeners.begin(), listeners.end(), l);
    // Only the first match is erased.
    if (it != listeners.end()) listeners.erase(it);
}

void Clock::ForgetListener(ClockListener* l)
{
    std::erase(pendingAdds, l);
    std::erase(pendingRemoves, l);
    if (ticking)
        std::replace(listeners.begin(), listeners.end(), l, static_cast<ClockListener*>(nullptr));
    else
        std::erase(listeners, l);
}

std::size_t Clock::NumListeners() const
{
    // Null slots exist only during a tick and are not counted.
    return listeners.size() -
           static_cast<std::size_t>(std::count(listeners.begin(), listeners.end(), nullptr));
}

// ---------------------------------------------------------------------------------------------
// Elements

AnimationElement::AnimationElement()
{
    ++liveElements;
}

AnimationElement::~AnimationElement()
{
    --liveElements;
}

std::size_t AnimationElement::NumLive()
{
    return liveElements;
}

void AnimationElement::Start(unsigned long start)
{
    // OnStartTimeSet runs before the element counts as running, and AnimationStarted after.
    startTime = static_cast<std::uint32_t>(start);
    OnStartTimeSet();
    running = true;
    AnimationStarted();
}

void AnimationElement::ClockTick(TimeInfo const& t)
{
    // Ticks reaching an element that is not running are ignored.
    if (running) NextFrame(t);
}

void AnimationElement::Finished()
{
    running = false;
    NotifyListeners(&FinishedListener::AnimationFinished, 0);
}

// ---------------------------------------------------------------------------------------------
// Tweens

TweenFloat::TweenFloat(float fromValue, float toValue, unsigned long ms)
    : Tween<float>(fromValue, toValue, ms),
      step(ms == 0 ? 0.0f : (toValue - fromValue) / static_cast<float>(ms))
{
}

void TweenFloat::NextFrame(TimeInfo const& t)
{
    if (!IsRunning()) return;
    // With from 0, to 10 and 500 ms, step is 0.02: at 250 ms elapsed the value is 5; at 600 ms e
    // clamps to 500, the value is 10 and the tween finishes.
    std::uint32_t const elapsed = t.sinceOrigin - startTime;
    unsigned long const e = std::min(static_cast<unsigned long>(elapsed), duration);
    // A tween without duration jumps to its end value.
    float const value = duration == 0 ? to : static_cast<float>(e) * step + from;
    SetAll(value);
    if (e >= duration) Finished();
}

AlphaTween::AlphaTween(Window* w, float from, float to, unsigned long duration)
    : tween(std::make_shared<TweenFloat>(from, to, duration, this, &AlphaTween::SetAlpha)), window(w),
      windowLife(w != nullptr ? w->Liveness() : std::weak_ptr<void const>())
{
    tween->AddListener(this);
}

AlphaTween::~AlphaTween()
{
    // The tween is shared, so this listener must leave it explicitly.
    tween->RemoveListener(this);
}

void AlphaTween::Start(unsigned long startTime)
{
    // The tween takes this element's clock only when started, not when built.
    tween->SetClock(GetClock(), true);
    tween->Start(startTime);
}

void AlphaTween::AnimationFinished(int)
{
    Finished();
}

void AlphaTween::SetAlpha(float a)
{
    // Once the window is destroyed its liveness handle expires and the setter does nothing.
    if (windowLife.expired()) return;
    window->SetAlpha(a);
    window->ForceRepaint();
}

WindowTween::WindowTween(Window* w, long fromX, long toX, long fromY, long toY, float fromAlpha,
                         float toAlpha, unsigned long duration)
    : window(w), windowLife(w != nullptr ? w->Liveness() : std::weak_ptr<void const>())
{
    // The alpha setter also moves the window to x and y, so position and alpha change together on
    // each of its calls.
    sequence = std::make_shared<ParallelSequence>(std::vector<AnimationElement*>{
        new TweenFloat(static_cast<float>(fromX), static_cast<float>(toX), duration, this,
                       &WindowTween::SetX),
        new TweenFloat(static_cast<float>(fromY), static_cast<float>(toY), duration, this,
                       &WindowTween::SetY),
        new TweenFloat(fromAlpha, toAlpha, duration, this, &WindowTween::SetAlpha)});
    sequence->AddListener(this);
}

WindowTween::~WindowTween()
{
    sequence->RemoveListener(this);
}

void WindowTween::Start(unsigned long startTime)
{
    sequence->SetClock(GetClock(), true);
    sequence->Start(startTime);
}

void WindowTween::AnimationFinished(int)
{
    Finished();
}

void WindowTween::SetAlpha(float a)
{
    if (windowLife.expired()) return;
    window->SetAlpha(a);
    window->ForceRepaint();
    window->MoveWindowTo(x, y);
}

// ---------------------------------------------------------------------------------------------
// Sequences

ParallelSequence::ParallelSequence(Clock* clock)
{
    SetClock(clock, true);
}

ParallelSequence::ParallelSequence(std::vector<AnimationElement*> const& elements)
{
    for (AnimationElement* e : elements)
        Add(e);
}

ParallelSequence::~ParallelSequence()
{
    for (auto const& child : children)
    {
        // Children leave the clock and stop reporting to this sequence so nothing calls back into
        // it after it is gone.
        child->SetClock(nullptr, false);
        child->RemoveListener(this);
    }
}

void ParallelSequence::Add(AnimationElement* element)
{
    // The sequence takes ownership of a raw element.
    children.push_back(std::shared_ptr<AnimationElement>(element));
}

void ParallelSequence::Add(std::shared_ptr<AnimationElement> const& element)
{
    children.push_back(element);
}

void ParallelSequence::Start(unsigned long start)
{
    // The count of children still to finish; an empty sequence finishes at once.
    remaining = static_cast<unsigned>(children.size());
    if (children.empty())
    {
        Finished();
        return;
    }
    for (auto const& child : children)
    {
        // Once per child, however often the sequence starts.
        child->RemoveListener(this);
        child->AddListener(this);
        child->SetClock(GetClock(), true);
        child->Start(start);
    }
}

void ParallelSequence::AnimationFinished(int)
{
    // Finishes arriving after all children were counted are ignored.
    if (remaining == 0) return;
    if (--remaining == 0) Finished();
}

// ---------------------------------------------------------------------------------------------
// Playing

namespace EasyAnimation
{
Player::Player(std::shared_ptr<AnimationElement> e, bool deleteAtEnd)
    : Clock(kFramesPerSecond), deleteWhenDone(deleteAtEnd), element(std::move(e))
{
    ++livePlayers;
    if (!element)
    {
        // No element: no timer is started and PlaySync returns at once.
        finished = true; // nothing to play
        return;
    }
    element->SetClock(this, true);
    element->AddListener(this);
    // The element starts at the absolute time read right after the timer starts.
    Clock::Start();
    element->Start(GetAbsoluteTime());
}

Player::~Player()
{
    ReleaseElement();
    --livePlayers;
}

std::size_t Player::NumLive()
{
    return livePlayers;
}

void Player::ReleaseElement()
{
    if (!element) return;
    element->RemoveListener(this);
    // The element is detached only if this player is still its clock.
    if (element->GetClock() == this) element->SetClock(nullptr, false);
    element.reset();
}

void Player::AnimationFinished(int)
{
    finished = true;
}

void Player::TimerEvent(int id)
{
    Clock::TimerEvent(id);
    // Only after the element finished during this tick is it released and the timer stopped;
    // deleting itself is the last step, touching no member afterwards.
    if (!finished) return;
    ReleaseElement();
    Stop();
    if (deleteWhenDone) delete this;
}

void PlaySync(Window*, std::shared_ptr<AnimationElement> element)
{
    // The player lives on the stack and is not deleted by its own timer.
    Player player(std::move(element), false);
    // The loop is pumped here rather than through the window, which may die in the pump. Once
    // the loop is abandoned (the window system went away, or the editor is being closed) a
    // pump returns without a turn and the element would never finish: give up at once.
    while (!player.IsFinished() && gfx::RunLoop::IsBound() && gfx::RunLoop::BoundHereOrFree() &&
           !gfx::RunLoop::Abandoned())
        gfx::RunLoop::RunFor(std::chrono::seconds(1));
}

void PlayAsync(std::shared_ptr<AnimationElement> element)
{
    if (!element) return;
    // The player owns itself and is deleted in TimerEvent once its element finishes.
    new Player(std::move(element), true);
}

void Fade(Window* window, float from, float to, unsigned long duration, bool sync)
{
    auto tween = std::make_shared<AlphaTween>(window, from, to, duration);
    if (sync)
        PlaySync(window, tween);
    else
        PlayAsync(tween);
}
} // namespace EasyAnimation
} // namespace Animation
