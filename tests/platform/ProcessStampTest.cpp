#include "platform/ProcessStamp.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

namespace
{

TEST(ProcessStamp, NamesTheCallingProcessWhichHasNotEnded)
{
    const ProcessStamp own = OwnProcessStamp();
    EXPECT_EQ(static_cast<uint32_t>(own), static_cast<uint32_t>(getpid()));
    EXPECT_EQ(OwnProcessStamp(), own) << "the stamp is stable";
    EXPECT_FALSE(ProcessHasEnded(own));
    EXPECT_FALSE(ProcessHasEnded(0)) << "0 names no process, so nothing is known to have ended";
}

TEST(ProcessStamp, AProcessThatEndedOrAnotherStartUnderItsIdHasEnded)
{
    const pid_t child = fork();
    if (child == 0)
    {
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(ProcessHasEnded(static_cast<ProcessStamp>(static_cast<uint32_t>(child)) | (ProcessStamp{1} << 32)));

    // The parent lives, but a stamp of its id with another start time names a process before it.
    const ProcessStamp parent = static_cast<uint32_t>(getppid());
    const ProcessStamp ownStart = OwnProcessStamp() >> 32;
    EXPECT_TRUE(ProcessHasEnded(parent | ((ownStart + 12345) << 32)));
}

} // namespace
