#include "support/syscalls/RenameHook.h"

#include <dlfcn.h>
#include <utility>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace
{
std::function<void()> before; // set while a hook lives
std::function<void()> afterLink;
int answer = 0;
int linkAnswer = 0;
std::atomic<int> calls{0};
std::atomic<bool> active{false};

// A sanitizer's wrapper of the call where its run-time is linked in, else the C library's.
template <typename Call> Call Real(char const* name)
{
    std::string const wrapper = std::string("__interceptor_") + name;
    if (void* const found = dlsym(RTLD_DEFAULT, wrapper.c_str())) return reinterpret_cast<Call>(found);
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}
} // namespace

RenameHook::RenameHook(std::function<void()> run, int error, int linkError, std::function<void()> linked)
{
    before = std::move(run);
    afterLink = std::move(linked);
    answer = error;
    linkAnswer = linkError;
    calls = 0;
    active.store(true, std::memory_order_release);
}

RenameHook::~RenameHook()
{
    active.store(false, std::memory_order_release);
    before = nullptr;
    afterLink = nullptr;
}

int RenameHook::Calls() const
{
    return calls.load();
}

extern "C" int renameat2(int from, char const* fromName, int to, char const* toName, unsigned flags)
{
    static auto const real = Real<int (*)(int, char const*, int, char const*, unsigned)>("renameat2");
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

extern "C" int linkat(int from, char const* fromName, int to, char const* toName, int flags)
{
    static auto const real = Real<int (*)(int, char const*, int, char const*, int)>("linkat");
    if (!active.load(std::memory_order_acquire)) return real(from, fromName, to, toName, flags);
    if (linkAnswer != 0)
    {
        errno = linkAnswer;
        return -1;
    }
    int const result = real(from, fromName, to, toName, flags);
    if (result == 0 && afterLink)
    {
        int const saved = errno;
        afterLink();
        errno = saved;
    }
    return result;
}
