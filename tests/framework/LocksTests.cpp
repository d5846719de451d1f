#include "framework/Locks.h"
#include "framework/PluginBase.h"

#include "support/RecordingMessageSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

using AudioAPI::FixedPoint;

namespace
{
bool ClaimedFromOtherThread(AudioAPI::Mutex& m)
{
    bool claimed = false;
    std::thread t(
        [&]
        {
            claimed = m.TryClaim();
            if (claimed) m.Release();
        });
    t.join();
    return claimed;
}

FixedPoint<16> Fixed(float f)
{
    FixedPoint<16> x;
    x = f;
    return x;
}
} // namespace

TEST(LocksMutex, ClaimedTwiceIsFreeOnlyAfterTwoReleases)
{
    AudioAPI::Mutex m;
    EXPECT_FALSE(m.HeldByCurrentThread());
    m.Claim();
    m.Claim();
    EXPECT_TRUE(m.HeldByCurrentThread());
    EXPECT_FALSE(ClaimedFromOtherThread(m));
    bool heldThere = true;
    std::thread([&] { heldThere = m.HeldByCurrentThread(); }).join();
    EXPECT_FALSE(heldThere);
    m.Release();
    EXPECT_TRUE(m.HeldByCurrentThread());
    EXPECT_FALSE(ClaimedFromOtherThread(m));
    m.Release();
    EXPECT_FALSE(m.HeldByCurrentThread());
    EXPECT_TRUE(ClaimedFromOtherThread(m));
}

TEST(LocksMutex, LockHoldsForItsScopeAndNests)
{
    AudioAPI::Mutex m;
    {
        AudioAPI::Lock outer(m);
        {
            AudioAPI::Lock inner(m);
            EXPECT_FALSE(ClaimedFromOtherThread(m));
        }
        EXPECT_FALSE(ClaimedFromOtherThread(m));
    }
    EXPECT_TRUE(ClaimedFromOtherThread(m));
}

namespace
{
// A thread's priority as the kernel schedules it now (field 18 of its stat line: 20 + nice for
// an ordinary thread, -1 minus the real-time priority for a real-time one, a lent one included).
// kNoPriority when the line can't be read.
constexpr int kNoPriority = 1000;

int ScheduledPriority(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The name may hold spaces and parentheses: the fields after it follow its last ')'.
    std::size_t const close = stat.rfind(')');
    if (close == std::string::npos) return kNoPriority;
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i < 18; ++i) // state (3) up to nice's predecessor
        rest >> field;
    int priority = kNoPriority;
    rest >> priority;
    return priority;
}

// Runs its function when it goes out of scope.
struct AtExit
{
    std::function<void()> run;
    ~AtExit() { run(); }
};

// Polls until `holds` is true, giving up after a time no machine should need.
template <class Condition> bool Eventually(Condition holds)
{
    for (int i = 0; i < 30000 && !holds(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return holds();
}
} // namespace

// A holder preempted by ordinary work must not keep a real-time waiter (the host's audio thread)
// waiting: while a SCHED_FIFO thread waits for the plug-in mutex, its ordinary holder runs at the
// waiter's priority, until its last release (the mutex stays recursive).
TEST(LocksMutex, PluginMutexInheritsPriorityAndStaysRecursive)
{
    PluginMutex m;
    std::atomic<pid_t> holderTid{0};
    std::atomic<int> releases{0}; // asked of the holder
    std::atomic<int> released{0}; // done by it
    std::atomic<bool> done{false};
    std::thread holder(
        [&]
        {
            sched_param ordinary{};
            pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
            m.Claim();
            m.Claim();
            holderTid = gettid();
            for (int n = 1; n <= 2; ++n)
            {
                while (releases.load() < n)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                m.Release();
                released = n;
            }
            while (!done.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    std::thread waiter;
    // However the test ends: the holder lets go, the waiter gets in, both end.
    AtExit const finish{[&]
                        {
                            releases = 2;
                            if (waiter.joinable()) waiter.join();
                            done = true;
                            holder.join();
                        }};
    ASSERT_TRUE(Eventually([&] { return holderTid.load() != 0; }));
    int const ordinaryPriority = ScheduledPriority(holderTid);
    ASSERT_NE(ordinaryPriority, kNoPriority);

    constexpr int kRealTime = 10;
    std::atomic<int> refused{-1}; // the waiter's errno from taking real time, 0 when granted
    std::atomic<bool> claimed{false};
    waiter = std::thread(
        [&]
        {
            sched_param fifo{};
            fifo.sched_priority = kRealTime;
            int const error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
            refused = error;
            if (error != 0) return;
            m.Claim();
            claimed = true;
            m.Release();
        });
    ASSERT_TRUE(Eventually([&] { return refused.load() != -1; }));
    if (refused.load() != 0)
        GTEST_SKIP() << "this system refuses SCHED_FIFO priority " << kRealTime << " ("
                     << std::strerror(refused.load()) << "; RLIMIT_RTPRIO or the missing CAP_SYS_NICE)";

    int const lent = -1 - kRealTime;
    EXPECT_TRUE(Eventually([&] { return ScheduledPriority(holderTid) == lent; }))
        << "the holder runs at " << ScheduledPriority(holderTid) << ", not the waiter's " << lent;
    // One release of two: still held, the waiter still waits and still lends its priority.
    releases = 1;
    ASSERT_TRUE(Eventually([&] { return released.load() == 1; }));
    EXPECT_FALSE(claimed.load());
    EXPECT_EQ(ScheduledPriority(holderTid), lent);
    // The last release lets the waiter in and the holder is ordinary again.
    releases = 2;
    waiter.join();
    EXPECT_TRUE(claimed.load());
    EXPECT_TRUE(Eventually([&] { return ScheduledPriority(holderTid) == ordinaryPriority; }));
}

TEST(LocksSignal, WaiterPassesOnlyOnceSetFromAnotherThread)
{
    AudioAPI::Signal gate;
    std::atomic<bool> passed{false};
    std::thread waiter(
        [&]
        {
            gate.WaitFor();
            passed = true;
        });
    std::thread opener([&] { gate.Set(); });
    opener.join();
    waiter.join();
    EXPECT_TRUE(passed);
    gate.WaitFor(); // stays open
    gate.Set();     // setting again is harmless
}

TEST(FixedPoint, KnownValues)
{
    FixedPoint<16> a = Fixed(2.75f);
    EXPECT_EQ(static_cast<float>(a), 2.75f);
    EXPECT_EQ(static_cast<int>(a), 2);
    EXPECT_EQ(a.Decimal(), 0.75f);

    FixedPoint<16> b = Fixed(-1.25f);
    EXPECT_EQ(static_cast<float>(b), -1.25f);
    EXPECT_EQ(static_cast<int>(b), -2);
    EXPECT_EQ(b.Decimal(), 0.75f);

    FixedPoint<16> c = Fixed(0.75f);
    c += Fixed(0.5f);
    EXPECT_EQ(static_cast<float>(c), 1.25f);
    c -= Fixed(2.0f);
    EXPECT_EQ(static_cast<float>(c), -0.75f);

    EXPECT_EQ(FixedPoint<16>::CalculateMaskConstant(16), -65536);
    EXPECT_EQ(FixedPoint<16>::CalculateDecimalMaskConstant(16), 65535);
    EXPECT_EQ(static_cast<float>(FixedPoint<16>()), 0.0f);
}

TEST(FixedPoint, AssignmentTruncatesTowardZeroAndReturnsTheFloat)
{
    FixedPoint<16> x;
    const float tiny = 1.0f / 131072.0f; // half a step
    EXPECT_EQ((x = 1.0f + tiny), 1.0f + tiny);
    EXPECT_EQ(static_cast<float>(x), 1.0f);
    x = -1.0f - tiny;
    EXPECT_EQ(static_cast<float>(x), -1.0f);
}

TEST(FixedPoint, IntegerAndFractionMatchFloorOverARange)
{
    for (int k = -4 * 64; k <= 4 * 64; ++k)
    {
        const float f = static_cast<float>(k) / 64.0f;
        const FixedPoint<16> x = Fixed(f);
        EXPECT_EQ(static_cast<int>(x), static_cast<int>(std::floor(f))) << f;
        EXPECT_EQ(x.Decimal(), f - std::floor(f)) << f;
    }
}

TEST(FixedPoint, AdditionAndSubtractionWrapAround)
{
    FixedPoint<16> x = Fixed(32767.5f);
    x += Fixed(1.0f);
    EXPECT_EQ(static_cast<float>(x), -32767.5f);
    EXPECT_EQ(static_cast<int>(x), -32768);
    x -= Fixed(1.0f);
    EXPECT_EQ(static_cast<float>(x), 32767.5f);

    FixedPoint<16> low = Fixed(-32768.0f);
    low -= Fixed(0.5f);
    EXPECT_EQ(static_cast<float>(low), 32767.5f);
}

TEST(FixedPoint, OutOfRangeAssignmentWrapsAndNonFiniteGivesZero)
{
    EXPECT_EQ(static_cast<float>(Fixed(40000.0f)), 40000.0f - 65536.0f);
    EXPECT_EQ(static_cast<float>(Fixed(-40000.0f)), 65536.0f - 40000.0f);
    EXPECT_EQ(static_cast<float>(Fixed(65536.0f * 3.0f + 2.5f)), 2.5f);
    EXPECT_EQ(static_cast<float>(Fixed(1e30f)), 0.0f); // a multiple of 2^16, so no bits stay
    EXPECT_EQ(static_cast<float>(Fixed(std::numeric_limits<float>::quiet_NaN())), 0.0f);
    EXPECT_EQ(static_cast<float>(Fixed(std::numeric_limits<float>::infinity())), 0.0f);
    EXPECT_EQ(static_cast<float>(Fixed(-std::numeric_limits<float>::infinity())), 0.0f);
}

TEST(FixedPoint, ComparisonIsSignedOnRawValues)
{
    EXPECT_TRUE(Fixed(4096.0f) >= Fixed(4096.0f));
    EXPECT_TRUE(Fixed(4096.0f) >= Fixed(4095.99f));
    EXPECT_FALSE(Fixed(-1.0f) >= Fixed(0.0f));
}

TEST(LocksHelpers, PerformanceCounterShowsItsNoteAndDoesNothingElse)
{
    RecordingMessageSink sink;
    PerformanceCounter counter;
    counter.Start();
    EXPECT_EQ(counter.CheckPoint(true), 0);
    counter.ShowTime(12, nullptr);
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Not implemented on Mac");
    EXPECT_EQ(messages[0].caption, "");
    EXPECT_FALSE(messages[0].question);
}

TEST(LocksHelpers, DegreesToRadiansUsesTheShortPi)
{
    EXPECT_EQ(Angle::DegreesToRadians(180.0f), 3.1415927f);
    EXPECT_EQ(Angle::DegreesToRadians(90.0f), static_cast<float>(90.0 * 3.1415927 / 180.0));
    EXPECT_EQ(Angle::DegreesToRadians(0.0f), 0.0f);
}

TEST(LocksHelpers, LoopInfoDefaults)
{
    const LoopInfo loop;
    EXPECT_FALSE(loop.looping);
    EXPECT_EQ(loop.start, 0.0f);
    EXPECT_EQ(loop.end, 0.0f);
    EXPECT_EQ(loop.minLength, 512.0f);
    EXPECT_EQ(loop.position, 0.0f);
}
