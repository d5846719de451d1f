#pragma once

// Stands in front of the C library's renameat2, the call a rename that must never replace makes,
// and linkat, by which a rename links a file where the file system can't refuse to replace: the
// test binary that links the object library rename_hook defines both itself, passing every call
// on to the real one unless a RenameHook lives.

#include <functional>

class RenameHook
{
public:
    // While it lives, each renameat2 first runs `before` (where another process would save under
    // the new name, say), then answers -1 with errno `error` without making the call, or, when
    // `error` is 0, makes it; each linkat answers -1 with errno `linkError` without making the
    // call (a file system that makes no links), or, when `linkError` is 0, makes it and then runs
    // `afterLink` (where another process would save over the old name). One hook at a time.
    explicit RenameHook(std::function<void()> before, int error = 0, int linkError = 0,
                        std::function<void()> afterLink = nullptr);
    ~RenameHook();
    RenameHook(RenameHook const&) = delete;
    RenameHook& operator=(RenameHook const&) = delete;

    // The renameat2 calls seen so far.
    int Calls() const;
};
