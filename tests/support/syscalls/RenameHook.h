#pragma once

// Stands in front of the C library's renameat2, the call a rename that must never replace makes:
// the test binary that links the object library rename_hook defines renameat2 itself, passing
// every call on to the real one unless a RenameHook lives.

#include <functional>

class RenameHook
{
public:
    // While it lives, each renameat2 first runs `before` (where another process would save under
    // the new name, say), then answers -1 with errno `error` without making the call, or, when
    // `error` is 0, makes it (one hook at a time).
    explicit RenameHook(std::function<void()> before, int error = 0);
    ~RenameHook();
    RenameHook(RenameHook const&) = delete;
    RenameHook& operator=(RenameHook const&) = delete;

    // The renameat2 calls seen so far.
    int Calls() const;
};
