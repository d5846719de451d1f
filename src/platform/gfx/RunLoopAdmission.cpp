#include <atomic>
#include <mutex>
#include <thread>

#include "platform/gfx/RunLoop.h"
#include "platform/gfx/RunLoopInternal.h"

// Which thread the loop belongs to (its binding) and which thread may run it now (admission by
// the editors' host's gate). Turns, nested loops, posting and paint are in RunLoop.cpp.
namespace gfx
{
namespace
{
std::mutex bindMutex;
std::atomic<std::thread::id> boundThread{std::thread::id()};
int users = 0;

// The editors' host's gate (RunLoop::SetGate), set once.
RunLoop::Gate theGate{};
std::atomic<bool> gated{false};
} // namespace

bool RunLoop::Acquire()
{
    std::lock_guard<std::mutex> lock(bindMutex);
    std::thread::id self = std::this_thread::get_id();
    if (users > 0 && boundThread.load() != self) return false;
    boundThread.store(self);
    ++users;
    return true;
}

void RunLoop::Release()
{
    std::lock_guard<std::mutex> lock(bindMutex);
    if (users == 0) return;
    if (--users == 0) boundThread.store(std::thread::id());
}

bool RunLoop::MoveBinding()
{
    if (loop::StrandWaitsElsewhere()) return false;
    std::lock_guard<std::mutex> lock(bindMutex);
    if (users > 0) boundThread.store(std::this_thread::get_id());
    return true;
}

bool RunLoop::IsBound()
{
    return boundThread.load() != std::thread::id();
}

bool RunLoop::BoundHereOrFree()
{
    std::thread::id bound = boundThread.load();
    return bound == std::thread::id() || bound == std::this_thread::get_id();
}

void RunLoop::SetGate(Gate gate)
{
    theGate = gate;
    gated.store(true, std::memory_order_release);
}

bool RunLoop::MayRunHere()
{
    if (!BoundHereOrFree()) return false;
    return !gated.load(std::memory_order_acquire) || theGate.admits();
}

loop::EnteredAtGate::EnteredAtGate()
{
    if (!gated.load(std::memory_order_acquire))
    {
        in = RunLoop::BoundHereOrFree();
        return;
    }
    in = theGate.enter();
    if (in && !RunLoop::BoundHereOrFree())
    {
        theGate.leave();
        in = false;
    }
}

loop::EnteredAtGate::~EnteredAtGate()
{
    if (in && gated.load(std::memory_order_acquire)) theGate.leave();
}
} // namespace gfx
