#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Serialises the commands that replace one instrument's waves (the wave edits, the resets and
// the swap of a loaded patch), first come first served: each caller draws a ticket and waits for
// its turn, so a writer that comes back again and again cannot keep another one out.
//
// An ordinary lock: it lends its waiters' priority to nobody, and the audio thread never takes
// it. It is taken before the plug-in mutex and never while the plug-in mutex is held (letting go
// of it there is fine: that waits for nothing). No host call is made while it is held: a writer
// whose last hold of the plug-in mutex raised reports to the host lets go of its turn inside that
// hold, so the reports go out after both. Not recursive.
class WaveCommandLock
{
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(mutex);
        std::uint64_t const mine = next++;
        turn.wait(guard, [&] { return serving == mine; });
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++serving;
        }
        turn.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0;
    std::uint64_t serving = 0;
};
