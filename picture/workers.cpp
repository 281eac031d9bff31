// Worker threads for the compute-bound picture members.
#include "picture/workers.h"

#include <windows.h>

#include "frame/owners.h"

namespace {

struct Job {
  void (*body)(void*, int);
  void* context;
  int band;
};

DWORD WINAPI workerMain(void* parameter) {
  const Job* job = static_cast<const Job*>(parameter);
  job->body(job->context, job->band);
  return 0;
}

// Bands 1 ... count - 1 on new threads, band 0 here; a thread that cannot be made leaves
// its band to this thread, so the result never depends on getting one.
void runOnWorkers(const BandRunner*, int count, void (*body)(void*, int), void* context) {
  Job jobs[kMaxBands];
  KernelHandle threads[kMaxBands];
  if (count > kMaxBands) count = kMaxBands;
  for (int b = 1; b < count; ++b) {
    jobs[b] = Job{body, context, b};
    threads[b] = KernelHandle(CreateThread(nullptr, 256 << 10, workerMain, &jobs[b],
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!threads[b]) body(context, b);
  }
  body(context, 0);
  for (int b = 1; b < count; ++b)
    if (threads[b]) WaitForSingleObject(threads[b].get(), INFINITE);
}

int processors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
  int n = 0;
  for (; process; process &= process - 1) ++n;
  return n;
}

}  // namespace

BandRunner pictureWorkers() {
  const int n = processors();
  return BandRunner{runOnWorkers, n < kMaxBands ? n : kMaxBands};
}
