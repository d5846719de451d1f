/*
 * Gives a test process Linux mount namespaces of its own and runs test code in a forked child that
 * reports back through a pipe. Either Enter function can be the `enter` step of InChild: each
 * unshares, writes the id maps when it makes a user namespace, then makes every mount private,
 * after which BindReadOnly mounts only inside that child.
 */
#include "support/OwnMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace ownmounts
{
namespace
{
// Writes the user and group maps of a new user namespace: this user and group only.
bool MapSelf(uid_t uid, gid_t gid)
{
    auto put = [](char const* file, std::string const& text)
    {
        int const fd = open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        bool const written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written;
    };
    // The kernel refuses an unprivileged gid_map write until setgroups is denied; this write's own
    // result is not checked.
    put("/proc/self/setgroups", "deny");
    return put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

bool MakePrivate()
{
    // Recursively private, so mounts made afterwards do not propagate to the outer namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
} // namespace

bool Required()
{
    char const* required = std::getenv("TORVANE_REQUIRE_MOUNTS");
    return required != nullptr && std::string(required) == "1";
}

bool EnterMountNamespace()
{
    // Read before unshare, because inside a fresh user namespace the ids no longer read as the
    // outer ones.
    uid_t const uid = geteuid();
    gid_t const gid = getegid();
    if (unshare(CLONE_NEWNS) != 0 && (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !MapSelf(uid, gid)))
        return false;
    return MakePrivate();
}

bool EnterUserNamespace()
{
    uid_t const uid = geteuid();
    gid_t const gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !MapSelf(uid, gid)) return false;
    return MakePrivate();
}

bool BindReadOnly(std::string const& folder)
{
    // A bind cannot be made read-only in the same call, so the second call remounts the bind
    // read-only.
    return mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
           mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
ChildOutcome InChild(std::function<bool()> const& enter,
                     std::function<std::optional<std::string>()> const& body)
{
    int channel[2];
    if (pipe(channel) != 0) return {};
    pid_t const child = fork();
    if (child == 0)
    {
        close(channel[0]);
        // _exit skips the atexit handlers and stdio flushes the child inherited from the parent.
        if (!enter()) _exit(77);
        std::optional<std::string> const report = body();
        if (!report) _exit(1);
        ssize_t const written = write(channel[1], report->data(), report->size());
        _exit(written == static_cast<ssize_t>(report->size()) ? 0 : 1);
    }
    close(channel[1]);
    ChildOutcome outcome;
    char buffer[512];
    // Reads to end of file before waiting, so a report larger than the pipe buffer cannot stall
    // the child; end of file comes once the child exits, because the parent closed its write end.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.report.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // -1 when a signal, not an exit, ended the child.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace ownmounts
