#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "framework/Locks.h"

// Serialises the commands that replace one instrument's waves (the wave edits, the resets and
// the swap of a loaded patch), first come first served: each caller draws a ticket and waits for
// its turn, so a writer that comes back again and again cannot keep another one out.
//
// An ordinary lock: it lends its waiters' priority to nobody, and the audio thread never takes
// it. It is taken before the plug-in mutex and never while the plug-in mutex is held (letting go
// of it there is fine: that waits for nothing). No host call is made while it is held: a writer
// whose last hold of the plug-in mutex may raise reports to the host lets go of its turn inside
// that hold (WaveTurnEndsHere), so the reports go out after both. Not recursive. Builds with the
// rule checks (AudioAPI::kRuleChecks) end the run where one of these rules breaks.
class WaveCommandLock
{
public:
    // `pluginMutex`: the mutex under which the turn is never taken.
    explicit WaveCommandLock(AudioAPI::Mutex const& pluginMutex) : pluginMutex(pluginMutex) {}
    WaveCommandLock(WaveCommandLock const&) = delete;
    WaveCommandLock& operator=(WaveCommandLock const&) = delete;

    void lock()
    {
        if constexpr (AudioAPI::kRuleChecks)
        {
            if (HeldByCurrentThread())
                AudioAPI::RuleBroken(
                    "a thread never asks for a wave turn it holds: it would wait for itself");
            if (pluginMutex.HeldByCurrentThread())
                AudioAPI::RuleBroken(
                    "the wave turn is taken before the plug-in mutex, never while holding it");
        }
        {
            std::unique_lock<std::mutex> guard(mutex);
            std::uint64_t const mine = next++;
            turn.wait(guard, [&] { return serving == mine; });
        }
        holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        AudioAPI::TurnsHeld::Taken();
    }
    void unlock()
    {
        AudioAPI::TurnsHeld::Left();
        holder.store(std::thread::id(), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++serving;
        }
        turn.notify_all();
    }
    // Any thread: whether the calling thread holds the turn.
    bool HeldByCurrentThread() const
    {
        return holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    AudioAPI::Mutex const& pluginMutex;
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
    std::atomic<std::thread::id> holder{};
};

// Ends a writer's turn as its scope ends, on a return or a throw alike. Declared after the lock
// of the writer's last hold of the plug-in mutex, it lets go of the turn inside that hold, before
// the hold sends the reports it raised.
class WaveTurnEndsHere
{
public:
    explicit WaveTurnEndsHere(std::unique_lock<WaveCommandLock>& turn) : turn(turn) {}
    ~WaveTurnEndsHere()
    {
        if (turn.owns_lock()) turn.unlock();
    }
    WaveTurnEndsHere(WaveTurnEndsHere const&) = delete;
    WaveTurnEndsHere& operator=(WaveTurnEndsHere const&) = delete;

private:
    std::unique_lock<WaveCommandLock>& turn;
};
