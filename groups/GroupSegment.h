#pragma once

#include <cstddef>
#include <cstdint>

/** One instance's slot in the group segment. */
struct GroupSlot
{
    int32_t id;         // -1 free, otherwise the slot's own index
    uint8_t changed;    // 1: the instance has not yet taken over its group's latest values
    uint8_t padding[3]; // never written
    int32_t group;      // -1 in no group, otherwise 0..7
};

constexpr int kGroupFlagCount = 32;
constexpr int kGroupSlotCount = 128;
constexpr int kGroupRowCount = 32;
constexpr int kGroupRowLength = 128;
/** Groups the plug-in offers ("group 1" to "group 8"). */
constexpr int kUsedGroups = 8;

/** The value row, beyond those of the offered groups, that holds each slot's owner instead: word s
    is the ProcessStamp of the process whose instance holds slot s, 0 while unknown. A new segment
    fills it with the bits of -1.0, whose low half (the process id) is 0, so unknown too. Instances
    that do not keep owners never touch this row. */
constexpr int kOwnerRow = kGroupRowCount - 1;
static_assert(kOwnerRow >= kUsedGroups && kGroupRowLength >= kGroupSlotCount);

/** Payload of the shared segment, after its 64-byte header. Host byte order. */
struct GroupSegment
{
    uint8_t groupFlags[kGroupFlagCount];
    GroupSlot slots[kGroupSlotCount];
    double values[kGroupRowCount][kGroupRowLength];
};

static_assert(sizeof(GroupSlot) == 12);
static_assert(offsetof(GroupSlot, changed) == 4);
static_assert(offsetof(GroupSlot, group) == 8);
static_assert(offsetof(GroupSegment, slots) == 32);
static_assert(offsetof(GroupSegment, values) == 1568);
static_assert(sizeof(GroupSegment) == 34336);
