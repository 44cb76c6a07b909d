#include "platform/ProcessStamp.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace
{

TEST(ProcessStamp, NamesTheCallingProcessWhichHasNotEnded)
{
    const ProcessStamp own = OwnProcessStamp();
    EXPECT_EQ(static_cast<uint32_t>(own), static_cast<uint32_t>(OwnProcessId()));
    EXPECT_EQ(OwnProcessStamp(), own) << "the stamp is stable";
    EXPECT_FALSE(ProcessHasEnded(own));
    EXPECT_FALSE(ProcessHasEnded(0)) << "0 names no process, so nothing is known to have ended";
}

// The child writes its own stamp to the file its role names, then ends.
TEST(ProcessStampChild, DISABLED_WritesItsStamp)
{
    std::ofstream(ChildRole()) << OwnProcessStamp() << "\n";
}

TEST(ProcessStamp, AProcessThatEndedOrAnotherStartUnderItsIdHasEnded)
{
    const std::string file = "process-stamp-" + std::to_string(OwnProcessId()) + ".txt";
    ProcessStamp child = 0;
    {
        ChildProcess process("ProcessStampChild.DISABLED_WritesItsStamp", file);
        ASSERT_TRUE(process.Started());
        ASSERT_EQ(process.Wait(), 0);
        std::ifstream(file) >> child;
        std::remove(file.c_str());
    }
    ASSERT_NE(child, 0u) << "the child wrote its stamp";
    EXPECT_NE(child, OwnProcessStamp());
    EXPECT_TRUE(ProcessHasEnded(child)) << "the child's process has ended";

    // This process lives, but a stamp of its id with another start time names a process before it.
    const ProcessStamp own = OwnProcessStamp();
    const ProcessStamp ownId = static_cast<uint32_t>(own);
    const ProcessStamp ownStart = own >> 32;
    EXPECT_TRUE(ProcessHasEnded(ownId | (((ownStart + 12345) & 0xFFFFFFFFu) << 32)));
}

} // namespace
