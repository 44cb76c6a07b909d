#include "groups/GroupSync.h"

#include "groups/SharedMemory.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>


namespace
{

// A member with ten values in 0..10; index 8 is its link switch, as in the plug-in.
constexpr int32_t kValueCount = 10;
constexpr int32_t kLink = 8;
constexpr double kMin = 0.0;
constexpr double kMax = 10.0;

class FakeMember : public GroupMember
{
public:
    explicit FakeMember(const std::string& segment)
    {
        sync = std::make_unique<GroupSync>(this, segment.c_str());
        sync->SetSharedParameters(true);
    }

    std::recursive_mutex& GroupMutex() override { return mutex; }
    int32_t GroupValueCount() const override { return kValueCount; }
    double GroupValue(int32_t paramIdx) const override { return values[paramIdx]; }

    void TakeGroupValue(int32_t paramIdx, double value) override
    {
        values[paramIdx] = value < kMin ? kMin : std::min(value, kMax);
        taken.emplace_back(paramIdx, values[paramIdx]);
        // The plug-in's change hook takes a while; so may this member, to widen the window in
        // which another process publishes.
        const auto until = std::chrono::steady_clock::now() + hookTime;
        while (std::chrono::steady_clock::now() < until)
        {
        }
        // What the plug-in's change hook does for its link switch.
        if (paramIdx == kLink)
        {
            sync->SetSharedParameters(values[paramIdx] >= 0.5);
        }
    }

    SharedParameterList SharedParameters(bool linkOn) const override
    {
        SharedParameterList list;
        const std::vector<int32_t> entries = linkOn ? std::vector<int32_t>{1, 3, 4, 5, kLink}
                                                    : std::vector<int32_t>{1, 3, kLink};
        list.count = static_cast<int32_t>(entries.size());
        std::copy(entries.begin(), entries.end(), list.entries);
        return list;
    }

    /** An edit of the member's own: the value, then a publish as the editor's change would. */
    void Edit(int32_t paramIdx, double value)
    {
        values[paramIdx] = value;
        sync->PublishToGroup();
    }

    /** PollGroup as the audio thread calls it: with the member's mutex held. */
    void Poll()
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex);
        sync->PollGroup();
    }

    std::recursive_mutex mutex;
    std::chrono::microseconds hookTime{0};
    double values[kValueCount] = {};
    std::vector<std::pair<int32_t, double>> taken;
    std::unique_ptr<GroupSync> sync;
};

class GroupSyncMembers : public testing::Test
{
protected:
    // A segment of this test's own, so no other test process or earlier test meets it.
    std::string segment = [] {
        static int counter = 0;
        char name[64];
        std::snprintf(name, sizeof name, "vorlex-sync-%ld-%d", OwnProcessId(), ++counter);
        return std::string(name);
    }();

    std::unique_ptr<FakeMember> Join(int32_t group)
    {
        auto member = std::make_unique<FakeMember>(segment);
        if (group != GroupSync::kNoGroup)
        {
            member->sync->SetGroupMembership(group);
        }
        return member;
    }

    void SetUp() override { SetEnvironmentValue(GroupSync::kSegmentNameVariable, nullptr); }
};

using Taken = std::vector<std::pair<int32_t, double>>;

TEST_F(GroupSyncMembers, CreatorTakesSlotZeroAndJoinersTheNextFreeSlots)
{
    auto a = Join(GroupSync::kNoGroup);
    auto b = Join(GroupSync::kNoGroup);
    auto c = Join(GroupSync::kNoGroup);
    EXPECT_TRUE(a->sync->IsJoined() && b->sync->IsJoined() && c->sync->IsJoined());
    EXPECT_EQ(a->sync->OwnSlot(), 0);
    EXPECT_EQ(b->sync->OwnSlot(), 1);
    EXPECT_EQ(c->sync->OwnSlot(), 2);

    b.reset();
    auto d = Join(GroupSync::kNoGroup);
    EXPECT_EQ(d->sync->OwnSlot(), 1) << "a freed slot is taken again, lowest first";
}

TEST_F(GroupSyncMembers, MembersTakeOverOnlySharedValuesThatDifferAndStayInRange)
{
    auto a = Join(2);
    auto b = Join(2);
    auto other = Join(5);
    auto loner = Join(GroupSync::kNoGroup);

    a->values[1] = 2.0;  // shared, differs
    a->values[3] = 42.0; // shared, beyond the range
    a->values[0] = 7.0;  // not shared
    a->values[5] = 0.0;  // shared, equal to b's value: not applied again
    a->Edit(4, 1.0);     // shared, differs

    b->Poll();
    EXPECT_EQ(b->taken, (Taken{{1, 2.0}, {3, kMax}, {4, 1.0}}));
    EXPECT_EQ(b->values[0], 0.0);

    other->Poll();
    loner->Poll();
    EXPECT_TRUE(other->taken.empty()) << "another group's member keeps its values";
    EXPECT_TRUE(loner->taken.empty()) << "an instance in no group keeps its values";

    // Everything pending was taken over: a second poll applies nothing, and the publisher never
    // takes its own values back.
    b->Poll();
    a->Poll();
    EXPECT_EQ(b->taken.size(), 3u);
    EXPECT_TRUE(a->taken.empty());
}

TEST_F(GroupSyncMembers, EveryMemberOfTheGroupTakesOverOnce)
{
    auto a = Join(0);
    auto b = Join(0);
    auto c = Join(0);
    a->Edit(3, 6.0);
    c->Poll();
    b->Poll();
    b->Poll();
    c->Poll();
    EXPECT_EQ(b->taken, (Taken{{3, 6.0}}));
    EXPECT_EQ(c->taken, (Taken{{3, 6.0}}));
}

TEST_F(GroupSyncMembers, ATakenLinkSwitchBringsTheValuesBeforeItInTheSamePoll)
{
    auto a = Join(1);
    auto b = Join(1);
    b->values[kLink] = 0.0;
    b->sync->SetSharedParameters(false);

    a->values[4] = 1.0;
    a->values[5] = 3.0;
    a->Edit(kLink, 1.0);
    b->Poll();
    EXPECT_EQ(b->taken, (Taken{{kLink, 1.0}, {4, 1.0}, {5, 3.0}}));
}

TEST_F(GroupSyncMembers, NaNFromTheGroupIsNeverTakenOver)
{
    auto a = Join(3);
    auto b = Join(3);
    a->values[1] = std::numeric_limits<double>::quiet_NaN();
    a->Edit(3, 4.0);
    b->Poll();
    EXPECT_EQ(b->taken, (Taken{{3, 4.0}}));
}

TEST_F(GroupSyncMembers, LeavingTheGroupStopsPublishingAndTakingOver)
{
    auto a = Join(4);
    auto b = Join(4);
    b->sync->SetGroupMembership(GroupSync::kNoGroup);
    EXPECT_FALSE(b->sync->IsInGroup());

    a->Edit(1, 9.0);
    b->Poll();
    EXPECT_TRUE(b->taken.empty());

    b->Edit(3, 5.0);
    a->Poll();
    EXPECT_TRUE(a->taken.empty());

    // Rejoining marks the own slot: the group's still-pending values arrive at the next poll.
    auto c = Join(4);
    a->Edit(1, 8.0);
    b->sync->SetGroupMembership(4);
    b->Poll();
    EXPECT_EQ(b->taken, (Taken{{1, 8.0}, {3, 0.0}}));
}

// Several processes editing one group at once: every member must end in step. Each round is a
// fresh group segment and a control segment through which the parent lines the children up and
// collects their final values.
constexpr int kStressMembers = 8;
constexpr int kStressRounds = 25;
constexpr auto kStressTime = std::chrono::milliseconds(30);
constexpr int32_t kStressEdited[] = {1, 3, 4, 5};

struct StressControl
{
    std::atomic<int32_t> ready;
    std::atomic<int32_t> edited;
    std::atomic<int32_t> settled;
    double finals[kStressMembers][kValueCount];
};

// Generous: under Wine on a busy machine a member process can take many seconds to start.
bool WaitForAll(const std::atomic<int32_t>& counter)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (counter.load() < kStressMembers)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

TEST(GroupSyncChild, DISABLED_StressMember)
{
    std::istringstream role(ChildRole());
    std::string segment, controlName;
    int index = -1;
    role >> segment >> controlName >> index;
    ASSERT_TRUE(index >= 0 && index < kStressMembers) << "run only as a child of the stress test";

    shmem_t* controlSegment = shmem_open(controlName.c_str(), sizeof(StressControl));
    ASSERT_NE(controlSegment, nullptr);
    auto* control = static_cast<StressControl*>(shmem_data(controlSegment));
    {
        FakeMember member(segment);
        member.hookTime = std::chrono::microseconds(20);
        ASSERT_TRUE(member.sync->IsJoined());
        member.sync->SetGroupMembership(0);
        control->ready.fetch_add(1);
        ASSERT_TRUE(WaitForAll(control->ready));

        // Every member edits and polls for the same stretch of time, so the last publishes land
        // while the others are still polling.
        std::mt19937 random(static_cast<unsigned>(index * 7919 + 17));
        const auto until = std::chrono::steady_clock::now() + kStressTime;
        while (std::chrono::steady_clock::now() < until)
        {
            if (random() % 3 == 0)
            {
                member.Edit(kStressEdited[random() % std::size(kStressEdited)], static_cast<double>(random() % 10));
            }
            else
            {
                member.Poll();
            }
        }
        control->edited.fetch_add(1);
        ASSERT_TRUE(WaitForAll(control->edited));
        for (int k = 0; k < 20; ++k)
        {
            member.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::copy(std::begin(member.values), std::end(member.values), control->finals[index]);
        control->settled.fetch_add(1);
        ASSERT_TRUE(WaitForAll(control->settled));
    }
    shmem_detach(controlSegment);
}

TEST(GroupSyncProcesses, MembersEditingAtOnceFromManyProcessesEndInStep)
{
    int outOfStep = 0;
    for (int round = 0; round < kStressRounds; ++round)
    {
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "vorlex-stress-%ld-%d", OwnProcessId(), round);
        const std::string segment = std::string(prefix) + "-group";
        const std::string controlName = std::string(prefix) + "-control";
        shmem_t* controlSegment = shmem_open(controlName.c_str(), sizeof(StressControl));
        ASSERT_NE(controlSegment, nullptr);
        ASSERT_TRUE(shmem_is_creator(controlSegment));
        auto* control = static_cast<StressControl*>(shmem_data(controlSegment));

        std::vector<std::unique_ptr<ChildProcess>> children;
        for (int i = 0; i < kStressMembers; ++i)
        {
            children.push_back(std::make_unique<ChildProcess>(
                "GroupSyncChild.DISABLED_StressMember", segment + " " + controlName + " " + std::to_string(i)));
            ASSERT_TRUE(children.back()->Started());
        }
        for (auto& child : children)
        {
            EXPECT_EQ(child->Wait(), 0);
        }
        ASSERT_EQ(control->settled.load(), kStressMembers);
        bool inStep = true;
        for (int i = 1; i < kStressMembers; ++i)
        {
            for (int32_t p : kStressEdited)
            {
                inStep = inStep && control->finals[i][p] == control->finals[0][p];
            }
        }
        outOfStep += inStep ? 0 : 1;
        shmem_close(controlSegment);
    }
    EXPECT_EQ(outOfStep, 0) << "rounds that ended with members out of step, of " << kStressRounds;
}

// A member whose process is killed never frees its slot. Once every slot is taken, a joiner takes
// over the slot of the ended process instead of running without groups; a slot whose process lives
// is never taken.
struct AbandonControl
{
    std::atomic<int32_t> joinedSlot;
};

TEST(GroupSyncChild, DISABLED_MemberThatIsKilled)
{
    std::istringstream role(ChildRole());
    std::string segment, controlName;
    role >> segment >> controlName;
    shmem_t* controlSegment = shmem_open(controlName.c_str(), sizeof(AbandonControl));
    ASSERT_NE(controlSegment, nullptr);
    auto* control = static_cast<AbandonControl*>(shmem_data(controlSegment));
    FakeMember member(segment);
    member.sync->SetGroupMembership(3);
    control->joinedSlot.store(member.sync->IsJoined() ? member.sync->OwnSlot() : -2);
    for (;;)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST_F(GroupSyncMembers, ASlotLeftByAKilledProcessIsTakenOverWhenNoneIsFree)
{
    const std::string controlName = segment + "-control";
    shmem_t* controlSegment = shmem_open(controlName.c_str(), sizeof(AbandonControl));
    ASSERT_NE(controlSegment, nullptr);
    auto* control = static_cast<AbandonControl*>(shmem_data(controlSegment));
    control->joinedSlot.store(-1);

    auto creator = Join(GroupSync::kNoGroup);
    ChildProcess child("GroupSyncChild.DISABLED_MemberThatIsKilled", segment + " " + controlName);
    ASSERT_TRUE(child.Started());
    for (int waited = 0; waited < 1000 && control->joinedSlot.load() == -1; ++waited)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(control->joinedSlot.load(), 1);

    std::vector<std::unique_ptr<FakeMember>> others;
    for (int s = 2; s < 128; ++s)
    {
        others.push_back(Join(GroupSync::kNoGroup));
        ASSERT_EQ(others.back()->sync->OwnSlot(), s);
    }
    EXPECT_FALSE(Join(GroupSync::kNoGroup)->sync->IsJoined()) << "the child lives: its slot stays its own";

    child.Kill();
    auto newcomer = Join(GroupSync::kNoGroup);
    EXPECT_TRUE(newcomer->sync->IsJoined());
    EXPECT_EQ(newcomer->sync->OwnSlot(), 1);
    EXPECT_FALSE(Join(GroupSync::kNoGroup)->sync->IsJoined()) << "a taken-over slot is taken once";
    shmem_close(controlSegment);
}

} // namespace

