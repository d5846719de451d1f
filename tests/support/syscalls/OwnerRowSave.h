#pragma once

// One row of OwnerRows over a writer's target, for every writer's table.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/syscalls/SyscallLog.h"

// Gives `target` (planted already with the row's mode) to the row's owner, group and ACL, lets its
// folder take new files unless the row closes it, saves as kSaver through `body` (0: saved), and
// checks the owner, group, mode and ACL the file has after it. False where the row is skipped: the
// file system keeps no ACLs, or this process can't give files away or take another user (a failure
// where TORVANE_REQUIRE_MOUNTS=1).
inline bool SaveOverAnotherUsersFile(OwnerRow const& row, std::string const& target, bool acls,
                                     int (*body)(void* context), void* context)
{
    std::string const acl = OwnerRowAcl(row);
    if (!acl.empty() && !acls)
    {
        std::printf("skipped %s: the file system keeps no ACLs\n", row.what);
        return false;
    }
    std::string const folder = std::filesystem::path(target).parent_path().string();
    EXPECT_EQ(::chmod(folder.c_str(), row.closedFolder ? 0755 : 0777), 0);
    if (::chown(target.c_str(), row.owner, row.group) != 0 || ::chmod(target.c_str(), row.mode) != 0 ||
        (!acl.empty() && !SetAcl(target.c_str(), acl)))
    {
        if (MountsRequired()) ADD_FAILURE() << "the file can't be given to another user";
        std::printf("skipped %s: only root may give a file to another user\n", row.what);
        return false;
    }
    // The mode as the ACL leaves it (its mask in the group bits).
    struct stat planted
    {
    };
    EXPECT_EQ(::stat(target.c_str(), &planted), 0);
    int const code = RunAs(kSaver, kSaverGroup, body, context);
    if (code == kCannotSwitch)
    {
        if (MountsRequired()) ADD_FAILURE() << "the test can't take another user";
        std::printf("skipped %s: the test can't take another user\n", row.what);
        return false;
    }
    EXPECT_EQ(code, 0) << "1: not saved";
    struct stat facts
    {
    };
    EXPECT_EQ(::stat(target.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_uid, row.inPlace ? row.owner : kSaver);
    EXPECT_EQ(facts.st_gid, row.inPlace ? row.group : kSaverGroup);
    EXPECT_EQ(facts.st_mode & 07777, planted.st_mode & 07777);
    EXPECT_EQ(AclOf(target.c_str()), acl);
    return true;
}
