#pragma once

// Mounts of a test's own, made in a child process that has a mount namespace of its own, so
// nothing the test mounts is seen outside it. A row that needs one is skipped where the machine
// refuses it, and fails instead when TORVANE_REQUIRE_MOUNTS=1 (CI).

#include <functional>
#include <optional>
#include <string>

namespace ownmounts
{
// Whether rows that need mounts must run (TORVANE_REQUIRE_MOUNTS=1).
bool Required();
// Enters a mount namespace of its own, its mounts private from "/" down: a plain one where the
// user may have one, else one in a user namespace that maps only this user and group (as
// `unshare -rm` makes). False when the system refuses.
bool EnterMountNamespace();
// Enters a user namespace that maps only this user and group, with a mount namespace of its own.
bool EnterUserNamespace();
// Makes the folder a read-only mount of itself, its contents kept (in a namespace of one's own).
bool BindReadOnly(std::string const& folder);

// What a child process ended with: its exit code and what it reported.
struct ChildOutcome
{
    int code = 1;
    std::string report;
};
// Runs `enter`, then `body`, in a forked child (where mounts and namespaces made stay its own).
// Exit code 77: `enter` was refused; 1: `body` gave no report (or the child failed); 0: its report
// came whole.
ChildOutcome InChild(std::function<bool()> const& enter,
                     std::function<std::optional<std::string>()> const& body);
} // namespace ownmounts
