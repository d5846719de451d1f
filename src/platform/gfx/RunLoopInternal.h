#pragma once

// What the loop's files share (RunLoopAdmission.cpp: the binding and the gate;
// RunLoop.cpp: turns, nested loops, abandonment, posting and paint; RunLoopStrands.cpp: the
// editors' strands, their inboxes and how their work runs; RunLoopGrabs.cpp: the watch over
// grabs between the host's calls). Not for use outside them.

#include <functional>
#include <optional>

#include "platform/gfx/Types.h"

namespace gfx
{
class Backend;
class Surface;

namespace loop
{
// The calling thread let in at the gate for the length of a turn or of a nested loop off every
// strand (RunLoopAdmission.cpp): false when the gate refuses it or the loop is bound to another
// thread. Without a gate, true where the loop's binding lets the thread run.
class EnteredAtGate
{
public:
    EnteredAtGate();
    ~EnteredAtGate();
    EnteredAtGate(EnteredAtGate const&) = delete;
    EnteredAtGate& operator=(EnteredAtGate const&) = delete;
    explicit operator bool() const { return in; }

private:
    bool in = false;
};

// An editor's strand and what came to it (RunLoopStrands.cpp).
struct EditorStrand;

// The editor strand the calling code runs on.
EditorStrand* CurrentStrand();
// A nested loop on an editor's strand: its work until `finished`, yielding whenever there is
// none (until `deadline`, when one is given).
void WaitOnStrand(EditorStrand& s, std::function<bool()> const& finished, std::optional<TimePoint> deadline);
// Input read by a turn: delivered to its editor's strand, or dispatched here when it has none.
// False when it was only queued, for a strand running under the caller (a host call from one of
// its handlers), which takes it once control is back with it.
bool DeliverInput(InputEvent const& event);
// Every strand waiting on this thread is resumed to look at its conditions again (ends, timers,
// posted work may have met them) and to run what waits in its inbox.
void RunWaitingStrands();
// The input queued for a surface that goes leaves every strand's inbox.
void DropQueuedInput(Surface const* surface);
// Some strand waiting on this thread has work queued.
bool WorkQueuedOnThisThread();
// The soonest end of a RunFor waiting on a strand of this thread.
std::optional<TimePoint> SoonestStrandDeadline();
// A strand waits on another thread that is still running (the binding may not move).
bool StrandWaitsElsewhere();

// The grab watch forgets a back end that is being replaced (RunLoopGrabs.cpp).
void ForgetGrabs(Backend* next);
} // namespace loop
} // namespace gfx
