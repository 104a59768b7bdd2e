// Keeps the bytes of a mapped file readable, and unchanged, when another process cuts the file
// short or writes into it while it is mapped. Without this, a read of a page past the file's new
// end kills the process (SIGBUS), and pages not yet read show the new bytes, which the loader
// never checked: copying a new version over a file the viewer shows, or running a tool that
// rewrites it in place, would crash the viewer or hand it arrays that disagree.
//
// The guard holds a read lease on the file: before another process may open the file for
// writing or truncate it, the system tells this process and holds the other one back. The
// guard's thread then copies the mapped bytes into private memory, moves that memory onto the
// mapping's own addresses in one step (so pointers into it stay valid and no reader ever sees
// anything else), and lets the lease go. The writer then proceeds with its new file; this
// process keeps the bytes it opened.
//
// A lease needs a local file system and a file the process owns (or the right to lease any).
// Where the system refuses one the mapping stays as it was, unguarded.
#pragma once

#include <cstddef>

namespace tav {

// Guards the mapping [data, data + bytes) of the open file `fd` (open read-only; the guard
// keeps a duplicate of it). Answers whether the system granted the lease.
bool GuardMapping(int fd, std::byte* data, std::size_t bytes);

// Ends the guard of the mapping at `data`, if it has one, before it is unmapped.
void UnguardMapping(const std::byte* data);

}  // namespace tav
