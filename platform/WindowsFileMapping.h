#pragma once

#include <cstddef>
#include <cstdint>

/** A small stand-in for the Windows named file-mapping calls that the shared-memory module's
    Windows branch uses, backed by POSIX shared memory so that branch runs (and is tested) outside
    Windows. A Windows build calls the system's own and has no stand-in.

    What it keeps of the Windows behaviour:
    - A named mapping lives while any handle to it, or any view of it, is open in any process of
      the user; the backing object is removed when the last of them is released. The count of
      holders is kept in a control block at the front of the backing object and updated with
      atomics, so it works across processes.
    - OpenFileMappingA fails (ERROR_FILE_NOT_FOUND) when no such mapping exists.
    - CreateFileMappingA creates the mapping with the given size, or opens the existing one (with
      its own size) and reports ERROR_ALREADY_EXISTS through GetLastError.
    - MapViewOfFile fails when the view would reach beyond the mapping's size.
    - Handles and views belong to the process that made them: a forked child sees its parent's
      handles as invalid.
    - Names are per user: the backing objects are called "/vorlex-win-<uid>-<name>", with every
      character other than letters, digits, '_', '-' and '.' written as "%XX", so they never meet
      the POSIX branch's segments. An object of another user, or one open to other users, is
      refused (ERROR_ACCESS_DENIED).

    What it leaves out: file-backed mappings (only INVALID_HANDLE_VALUE, the paging file, is
    accepted), security attributes (ignored), page protections other than PAGE_READWRITE, and
    clean-up after a process that dies while holding a mapping (its holds stay counted, so the
    backing object outlives it). */
namespace Win32
{

using DWORD = uint32_t;
using BOOL = int;
using HANDLE = void*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Access rights of a view: read, write, or both.
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_ALL_ACCESS = FILE_MAP_READ | FILE_MAP_WRITE | 0x000F0000;

// Page protection of a mapping; only read/write is supported.
constexpr DWORD PAGE_READWRITE = 0x04;

// Error codes reported through GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;

/** As a file handle: "no file", that is, a mapping backed by the paging file. */
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

/** Opens the existing mapping called `name`; null (ERROR_FILE_NOT_FOUND) when there is none. */
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, const char* name);

/** Creates the mapping `name` of maximumSizeHigh:maximumSizeLow bytes backed by the paging file
    (`file` must be INVALID_HANDLE_VALUE), or opens the existing one; null on failure. */
HANDLE CreateFileMappingA(HANDLE file, void* securityAttributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, const char* name);

/** Maps `bytesToMap` bytes (0: up to the end) from the offset offsetHigh:offsetLow, which must be
    a multiple of 64 KiB; null on failure. The view holds the mapping alive until unmapped. */
void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                    std::size_t bytesToMap);

/** Unmaps a view returned by MapViewOfFile (its base address). */
BOOL UnmapViewOfFile(const void* baseAddress);

/** Closes a mapping handle. */
BOOL CloseHandle(HANDLE handle);

/** The calling thread's last error code. */
DWORD GetLastError();

void SetLastError(DWORD error);

} // namespace Win32
