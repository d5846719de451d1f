#pragma once

// Plays what happens meanwhile in a ReplaceCallRow (another save, a lock, the name replaced)
// around one save, for every writer's table.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/syscalls/SyscallLog.h"

class MeanwhileScene
{
public:
    // How a writer saves `bytes` over `target` (0: saved).
    using SaveOther = int (*)(std::string const& target, std::string const& bytes);

    // Sets the row's Meanwhile up around a save of `target` that `log` notes (its temporary
    // files named from `prefix`). Another save is made by `saveOther` in a child process whose
    // owner can't be given, so that it writes the file in place too.
    MeanwhileScene(ReplaceCallRow const& row, SyscallLog& log, char const* prefix, std::string const& target,
                   SaveOther saveOther)
        : row(row), target(target), start(std::chrono::steady_clock::now())
    {
        std::string const name = std::filesystem::path(target).filename().string();
        switch (row.meanwhile)
        {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::OtherSave:
            log.Before(row.at,
                       [prefix, name, target, saveOther]
                       {
                           pid_t const child = ::fork();
                           if (child == 0)
                           {
                               SyscallLog own(prefix, name.c_str());
                               own.Fail("chown", EIO);
                               ::_exit(saveOther(target, OtherBytes()));
                           }
                           int status = 0;
                           ::waitpid(child, &status, 0);
                       });
            break;
        case Meanwhile::Lock:
        {
            locker = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
            struct flock whole
            {
            };
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            EXPECT_EQ(::fcntl(locker, F_OFD_SETLK, &whole), 0);
            break;
        }
        case Meanwhile::Replaced:
            log.Before(row.at,
                       [this]
                       {
                           std::string const other = this->target + ".other";
                           std::ofstream(other) << "replaced";
                           struct stat facts
                           {
                           };
                           EXPECT_EQ(::chown(other.c_str(), this->row.oldOwner, this->row.oldOwner), 0);
                           EXPECT_EQ(::chmod(other.c_str(), this->row.oldMode), 0);
                           EXPECT_EQ(::stat(other.c_str(), &facts), 0);
                           replacement = facts.st_ino;
                           EXPECT_EQ(::rename(other.c_str(), this->target.c_str()), 0);
                       });
            break;
        }
    }
    ~MeanwhileScene()
    {
        if (locker >= 0) ::close(locker);
    }
    MeanwhileScene(MeanwhileScene const&) = delete;
    MeanwhileScene& operator=(MeanwhileScene const&) = delete;

    // The bytes another save writes: no save of a row starts with their byte.
    static std::string OtherBytes() { return std::string(100, '\x7f'); }

    // Checks what the row asks of the file once the save is over: one of the two saves, whole;
    // refused once the lock's bound of about two seconds is out, not much later (a busy machine
    // may add a little); the save made in the file the name then holds.
    void Check() const
    {
        std::ifstream in(target, std::ios::binary);
        std::string const bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        struct stat facts
        {
        };
        switch (row.meanwhile)
        {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::OtherSave:
            EXPECT_TRUE(bytes == OtherBytes() || bytes.empty() || bytes[0] != OtherBytes()[0])
                << "the file mixes two saves";
            break;
        case Meanwhile::Lock:
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            break;
        case Meanwhile::Replaced:
            EXPECT_EQ(::stat(target.c_str(), &facts), 0);
            EXPECT_EQ(facts.st_ino, replacement) << "the save is not in the file the name holds";
            EXPECT_NE(bytes, "replaced");
            break;
        }
    }

private:
    ReplaceCallRow const& row;
    std::string const target;
    std::chrono::steady_clock::time_point const start;
    int locker = -1;
    ino_t replacement = 0;
};
