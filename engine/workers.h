// The engine's worker pool: the threads a frame's or a synthesis stage's work
// is spread over. Only the engine's one calling thread uses it; the callers of
// the engine never see a thread.
#pragma once

#include <functional>

namespace qn {

constexpr int kMaxWorkers = 256;   // more than any machine this runs on; a larger request is clamped

// The machine's hardware thread count, at least 1 and at most kMaxWorkers.
int defaultworkercount();

// Threads the engine's work is spread over, the caller included (>= 1).
// Starts as defaultworkercount().
int workercount();

// n < 1 counts as 1, n > kMaxWorkers as kMaxWorkers. 1: the caller alone and no
// thread is started (the running ones are stopped). Threads start at the first
// RunParallel that needs them and are then reused; they are not started per call.
void setworkercount(int n);

// Calls job(0), ..., job(tasks - 1), each exactly once, spread over the pool and
// the calling thread; returns when all have returned. The order of the calls is
// not fixed: each task must write only what is its own. tasks <= 0: nothing runs.
// With one worker, or when called from inside a job, the tasks run in order on
// the calling thread. A job that throws does not stop the others: once every
// task has ended, the first exception caught is rethrown here.
void RunParallel(int tasks, const std::function<void(int task)>& job);

// Stops and joins the threads (the engine's shut-down); the count stays, and a
// later RunParallel starts them again. Does nothing when called from a job.
void stopworkers();

} // namespace qn
