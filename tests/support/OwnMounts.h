#pragma once

// Mounts of a test's own, made in a child process that has a mount namespace of its own, so
// nothing the test mounts is seen outside it. A row that needs one is skipped where the machine
// refuses it, and fails instead when TORVANE_REQUIRE_MOUNTS=1 (CI).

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
} // namespace ownmounts
