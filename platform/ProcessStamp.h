#pragma once

#include <cstdint>

/** A process's identity as a 64-bit word: its process id in the low half and a tag of its start
    time in the high half, so that a process id the system hands out again is told apart from the
    process that had it. 0 names no process. Shared between processes through the group segment. */
using ProcessStamp = uint64_t;

/** The calling process's stamp; never 0. Reads the system's process table, so call it where I/O is
    allowed (never on the audio thread). */
ProcessStamp OwnProcessStamp();

/** True only when the process `stamp` names has certainly ended: no process has its id, or the
    process with its id started at another time. False for 0, for the calling process and whenever
    the answer is not certain. Reads the system's process table. */
bool ProcessHasEnded(ProcessStamp stamp);
