#include "support/syscalls/RenameHook.h"

#include <dlfcn.h>
#include <utility>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace
{
std::function<void()> before; // set while a hook lives
int answer = 0;
std::atomic<int> calls{0};
std::atomic<bool> active{false};

using Call = int (*)(int, char const*, int, char const*, unsigned);

// A sanitizer's wrapper of the call where its run-time is linked in, else the C library's.
Call Real()
{
    if (void* const found = dlsym(RTLD_DEFAULT, "__interceptor_renameat2"))
        return reinterpret_cast<Call>(found);
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, "renameat2"));
}
} // namespace

RenameHook::RenameHook(std::function<void()> run, int error)
{
    before = std::move(run);
    answer = error;
    calls = 0;
    active.store(true, std::memory_order_release);
}

RenameHook::~RenameHook()
{
    active.store(false, std::memory_order_release);
    before = nullptr;
}

int RenameHook::Calls() const
{
    return calls.load();
}

extern "C" int renameat2(int from, char const* fromName, int to, char const* toName, unsigned flags)
{
    static Call const real = Real();
    if (active.load(std::memory_order_acquire))
    {
        ++calls;
        if (before) before();
        if (answer != 0)
        {
            errno = answer;
            return -1;
        }
    }
    return real(from, fromName, to, toName, flags);
}
