#include "groups/GroupSync.h"

#include "groups/SharedMemory.h"
#include "platform/ProcessStamp.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace
{

using Lock = std::lock_guard<std::recursive_mutex>;

template <class T>
std::atomic_ref<T> Shared(T& field)
{
    return std::atomic_ref<T>(field);
}

// The creator's payload, written before the segment's header announces it.
void InitialisePayload(void* payload, std::size_t, void*)
{
    auto* segment = static_cast<GroupSegment*>(payload);
    for (uint8_t& flag : segment->groupFlags)
    {
        flag = 0;
    }
    for (GroupSlot& slot : segment->slots)
    {
        slot.id = -1;
        slot.changed = 0;
        slot.group = -1;
    }
    for (auto& row : segment->values)
    {
        for (double& value : row)
        {
            value = -1.0;
        }
    }
    segment->slots[0].id = 0;
}

// The owner word of slot s lives in a row declared as doubles: it is moved as a double whose bits
// are the word, never computed with, so every bit pattern comes back as it went in.
uint64_t LoadOwner(GroupSegment& segment, int32_t s)
{
    return std::bit_cast<uint64_t>(std::atomic_ref<double>(segment.values[kOwnerRow][s]).load(std::memory_order_seq_cst));
}

void StoreOwner(GroupSegment& segment, int32_t s, uint64_t owner)
{
    std::atomic_ref<double>(segment.values[kOwnerRow][s]).store(std::bit_cast<double>(owner), std::memory_order_seq_cst);
}

bool ReplaceOwner(GroupSegment& segment, int32_t s, uint64_t former, uint64_t owner)
{
    double expected = std::bit_cast<double>(former);
    return std::atomic_ref<double>(segment.values[kOwnerRow][s])
        .compare_exchange_strong(expected, std::bit_cast<double>(owner), std::memory_order_seq_cst);
}

const char* SegmentName(const char* name)
{
    const char* overrideName = std::getenv(GroupSync::kSegmentNameVariable);
    return overrideName != nullptr && overrideName[0] != '\0' ? overrideName : name;
}

} // namespace

GroupSync::GroupSync(GroupMember* member, const char* name) : member(member)
{
    const Lock lock(member->GroupMutex());
    segmentHandle = shmem_open(SegmentName(name), sizeof(GroupSegment), InitialisePayload);
    if (segmentHandle == nullptr)
    {
        return;
    }
    segment = static_cast<GroupSegment*>(shmem_data(segmentHandle));
    const ProcessStamp owner = OwnProcessStamp();
    if (shmem_is_creator(segmentHandle))
    {
        ownSlot = 0;
        StoreOwner(*segment, 0, owner);
    }
    else
    {
        ownSlot = ClaimFreeSlot(owner);
        if (ownSlot < 0)
        {
            ownSlot = ReclaimAbandonedSlot(owner);
        }
    }
    if (ownSlot < 0)
    {
        // Every slot is taken: this instance takes part in no group.
        shmem_detach(segmentHandle);
        segmentHandle = nullptr;
        segment = nullptr;
        return;
    }
    joined = true;
}

GroupSync::~GroupSync()
{
    const Lock lock(member->GroupMutex());
    if (!joined)
    {
        return;
    }
    // The owner goes first: a freed slot never names a process, so it is never taken as abandoned
    // while a joiner that has just claimed it is still writing its own owner.
    StoreOwner(*segment, ownSlot, 0);
    Shared(segment->slots[ownSlot].id).store(-1, std::memory_order_seq_cst);
    if (ownSlot == 0)
    {
        shmem_close(segmentHandle);
    }
    else
    {
        shmem_detach(segmentHandle);
    }
    segmentHandle = nullptr;
    segment = nullptr;
}

int32_t GroupSync::ClaimFreeSlot(ProcessStamp owner)
{
    // Compare-and-swap: two processes joining at once never take one slot.
    for (int32_t s = 0; s < kGroupSlotCount; ++s)
    {
        int32_t expected = -1;
        if (Shared(segment->slots[s].id).compare_exchange_strong(expected, s, std::memory_order_seq_cst))
        {
            StoreOwner(*segment, s, owner);
            return s;
        }
    }
    return -1;
}

int32_t GroupSync::ReclaimAbandonedSlot(ProcessStamp owner)
{
    // A slot whose owner has ended (killed, crashed) was never freed. The owner word changes hands
    // by compare-and-swap, so of several joiners only one takes the slot. Its changed flag and
    // group stay as the former occupant left them, as for any slot taken over.
    for (int32_t s = 0; s < kGroupSlotCount; ++s)
    {
        const uint64_t former = LoadOwner(*segment, s);
        if (Shared(segment->slots[s].id).load(std::memory_order_seq_cst) == s && ProcessHasEnded(former)
            && ReplaceOwner(*segment, s, former, owner))
        {
            return s;
        }
    }
    return -1;
}

void GroupSync::SetGroupMembership(int32_t group)
{
    if (!joined)
    {
        return;
    }
    GroupSlot& slot = segment->slots[ownSlot];
    if (group < 0 || group >= kUsedGroups)
    {
        Shared(slot.group).store(-1, std::memory_order_release);
        notInGroup.store(true, std::memory_order_release);
        return;
    }
    Shared(slot.group).store(group, std::memory_order_release);
    Shared(slot.changed).store(1, std::memory_order_release);
    groupIndex.store(group, std::memory_order_release);
    notInGroup.store(false, std::memory_order_release);
}

void GroupSync::SetSharedParameters(bool on)
{
    sharedList = member->SharedParameters(on);
    sharedList.count = std::clamp<int32_t>(sharedList.count, 0, static_cast<int32_t>(std::size(sharedList.entries)));
}

void GroupSync::PublishToGroup()
{
    const Lock lock(member->GroupMutex());
    if (!joined || notInGroup.load(std::memory_order_acquire) || GetState() != kGroupSyncIdle)
    {
        return;
    }
    state.store(kGroupSyncPublishing, std::memory_order_release);
    const int32_t g = groupIndex.load(std::memory_order_acquire);

    // Values first, then the members' changed flags, then the group's flag: a member that sees a
    // flag also sees the values it announces.
    const int32_t count = RowLength();
    for (int32_t i = 0; i < count; ++i)
    {
        Shared(segment->values[g][i]).store(member->GroupValue(i), std::memory_order_relaxed);
    }
    for (int32_t s = 0; s < kGroupSlotCount; ++s)
    {
        if (s != ownSlot && Shared(segment->slots[s].group).load(std::memory_order_acquire) == g)
        {
            Shared(segment->slots[s].changed).store(1, std::memory_order_seq_cst);
        }
    }
    Shared(segment->groupFlags[g]).store(1, std::memory_order_seq_cst);
    state.store(kGroupSyncIdle, std::memory_order_release);
}

bool GroupSync::Pending() const
{
    if (!joined || notInGroup.load(std::memory_order_acquire) || GetState() != kGroupSyncIdle)
    {
        return false;
    }
    const int32_t g = groupIndex.load(std::memory_order_acquire);
    return Shared(segment->groupFlags[g]).load(std::memory_order_acquire) != 0
        && Shared(segment->slots[ownSlot].changed).load(std::memory_order_acquire) != 0;
}

int32_t GroupSync::RowLength() const
{
    return std::clamp<int32_t>(member->GroupValueCount(), 0, kGroupRowLength);
}

bool GroupSync::Shares(int32_t paramIdx) const
{
    for (int32_t k = 0; k < sharedList.count; ++k)
    {
        if (sharedList.entries[k] == paramIdx)
        {
            return true;
        }
    }
    return false;
}

void GroupSync::ApplyPass(int32_t g)
{
    const int32_t count = RowLength();
    for (int32_t i = 0; i < count; ++i)
    {
        const double v = Shared(segment->values[g][i]).load(std::memory_order_relaxed);
        // NaN from the segment is never taken over; the member's range limits the rest.
        if (std::isnan(v) || v == member->GroupValue(i) || !Shares(i))
        {
            continue;
        }
        member->TakeGroupValue(i, v);
    }
}

void GroupSync::PollGroup() noexcept
{
    // Nothing pending: return without a lock, reading a few own fields and two shared bytes.
    if (!Pending())
    {
        return;
    }
    const Lock lock(member->GroupMutex());
    if (!Pending())
    {
        return;
    }
    // The own flag is claimed before the values are read: a publish that lands while they are
    // read sets it again, so the next poll takes that publish over instead of losing it.
    if (Shared(segment->slots[ownSlot].changed).exchange(0, std::memory_order_seq_cst) == 0)
    {
        return;
    }
    const int32_t g = groupIndex.load(std::memory_order_acquire);
    const int32_t rememberedCount = sharedList.count;
    state.store(kGroupSyncApplying, std::memory_order_release);
    ApplyPass(g);
    // An applied link switch replaced the list: take over what it adds in the same poll.
    if (sharedList.count != rememberedCount)
    {
        ApplyPass(g);
    }
    ClearGroupFlagUnlessPending(g);
    state.store(kGroupSyncIdle, std::memory_order_release);
}

void GroupSync::ClearGroupFlagUnlessPending(int32_t g)
{
    // Cleared first, then the slots looked at: a publisher sets the slots' flags before the
    // group's, so a publish that the look misses sets the group's flag after this clear. Both
    // sides are sequentially consistent, so the store and the later loads keep their order.
    Shared(segment->groupFlags[g]).store(0, std::memory_order_seq_cst);
    for (GroupSlot& slot : segment->slots)
    {
        if (Shared(slot.group).load(std::memory_order_seq_cst) == g
            && Shared(slot.changed).load(std::memory_order_seq_cst) != 0)
        {
            Shared(segment->groupFlags[g]).store(1, std::memory_order_seq_cst);
            return;
        }
    }
}
