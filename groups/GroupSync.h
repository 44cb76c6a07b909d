#pragma once

#include "groups/GroupSegment.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct shmem_t;

/** What the synchroniser is doing at the moment, so that a member handling a change can tell
    whether it arrives while the synchroniser applies or publishes values. */
enum GroupSyncState : int32_t
{
    kGroupSyncIdle = 0,
    kGroupSyncApplying = 1,
    kGroupSyncPublishing = 2,
};

/** The parameters an instance takes over from its group: the first `count` entries. */
struct SharedParameterList
{
    int32_t count = 0;
    int32_t entries[128] = {};
};

/** What the synchroniser needs of the instance it keeps in step; the plug-in implements it. */
class GroupMember
{
public:
    /** The instance mutex (recursive): held around joining, leaving, publishing and applying. */
    virtual std::recursive_mutex& GroupMutex() = 0;

    /** How many parameter values the instance has; values 0 to count - 1 go into its group's row. */
    virtual int32_t GroupValueCount() const = 0;

    /** The current plain value of parameter `paramIdx`. */
    virtual double GroupValue(int32_t paramIdx) const = 0;

    /** Takes over `value` for parameter `paramIdx` from the group: stores it, runs the change hook
        with the group as source, shows it on the editor and tells the host. The segment is open to
        every process of the user, so the value is checked as a host's would be, and one the
        parameter could not take from a host is ignored. Called with the instance mutex held. */
    virtual void TakeGroupValue(int32_t paramIdx, double value) = 0;

    /** The parameters the instance takes over from its group, with the link switch on or off. */
    virtual SharedParameterList SharedParameters(bool linkOn) const = 0;

protected:
    ~GroupMember() = default;
};

/** Keeps an instance's shared parameters in step with the other members of its group, also across
    processes, through the named segment. One per plug-in instance, holding a pointer back to it;
    it shares nothing until the member's list is set with SetSharedParameters.
    The segment has no lock across instances; every shared field is read and written whole, with
    release and acquire ordering where one field announces another. */
class GroupSync
{
public:
    /** Sentinel for SetGroupMembership: in no group. */
    static constexpr int32_t kNoGroup = -1;

    /** Environment variable that, when set, names the segment instead of the plug-in's name
        (letters, digits, '_', '-', '.'), so test runs never share one. */
    static constexpr const char* kSegmentNameVariable = "VORLEX_GROUP_SEGMENT";

    /** Joins the segment `name`, creating it when no instance has; takes the instance mutex. The
        lowest free slot is taken; when none is free, a slot whose owning process has ended is taken
        over. An instance that cannot open the segment, or finds no slot, runs without groups. */
    GroupSync(GroupMember* member, const char* name);

    /** Frees the slot and releases the segment; only the holder of the first slot removes the
        segment's name. Takes the instance mutex. */
    ~GroupSync();
    GroupSync(const GroupSync&) = delete;
    GroupSync& operator=(const GroupSync&) = delete;

    /** Writes this instance's values for its group after an editor change; takes the mutex. */
    void PublishToGroup();

    /** Takes over what other members of the group published. Audio thread (mutex held) or
        user-interface thread: returns at once when nothing is pending, otherwise applies the
        values under the instance mutex. */
    void PollGroup() noexcept;

    /** Puts the instance into group 0..7, or into none with kNoGroup. Change hook only. */
    void SetGroupMembership(int32_t group);

    /** Takes the member's shared list for the link switch on or off. Change hook only. */
    void SetSharedParameters(bool on);

    GroupSyncState GetState() const { return state.load(std::memory_order_acquire); }
    const SharedParameterList& GetSharedParameterList() const { return sharedList; }
    bool IsJoined() const { return joined; }
    int32_t OwnSlot() const { return ownSlot; }
    bool IsInGroup() const { return !notInGroup.load(std::memory_order_acquire); }
    int32_t GroupIndex() const { return groupIndex.load(std::memory_order_acquire); }

private:
    bool Pending() const;
    void ApplyPass(int32_t group);
    void ClearGroupFlagUnlessPending(int32_t group);
    int32_t RowLength() const;
    int32_t ClaimFreeSlot(uint64_t owner);
    int32_t ReclaimAbandonedSlot(uint64_t owner);
    bool Shares(int32_t paramIdx) const;

    GroupMember* member;
    std::atomic<GroupSyncState> state{kGroupSyncIdle};
    std::atomic<int32_t> groupIndex{0};
    std::atomic<bool> notInGroup{true};
    bool joined = false;
    int32_t ownSlot = -1;
    shmem_t* segmentHandle = nullptr;
    GroupSegment* segment = nullptr;
    SharedParameterList sharedList;
};
