// Worker threads for the compute-bound picture members: bands of rows computed on threads of
// their own, every one joined before the member returns. A worker only runs a kernel over
// memory the member already holds; no host function is ever called from one, so the host
// still sees one call at a time on its own thread.
#pragma once
#include "picture/kernels/bands.h"

// A runner with one thread per processor this process may run on, at most kMaxBands; with
// one processor (a process whose affinity is set to one forces this) everything runs on the
// caller's thread. Read at every call, so a change of affinity applies to the next member.
BandRunner pictureWorkers();
