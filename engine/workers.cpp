// The worker pool. Standard library threads: the work is a few dozen equal
// tasks per call from one thread, which needs no more than a wake-up and a
// shared task counter, and no library beyond the compiler's is then needed on
// any platform. Idle threads sleep on a condition variable (the machine is
// shared, and a viewer may sit still for minutes); the tasks are handed out
// through one atomic counter, so a thread that finishes early takes the next
// task without a lock and the load evens itself out.
#include "engine/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>

namespace qn {

namespace {

// True on the pool's threads and on a caller while its run is in progress:
// a RunParallel from there runs inline instead of waiting for itself.
thread_local bool InsideRun = false;

struct Pool {
    std::mutex Lock;
    std::condition_variable Wake;       // a new run, or the stop
    std::condition_variable Finished;   // the last thread of a run is done
    std::vector<std::thread> Threads;
    int Count = defaultworkercount();
    bool Stopping = false;
    uint64_t Generation = 0;            // one per run, so a thread joins each run once

    // The current run: written under Lock before the wake-up.
    const std::function<void(int)>* Job = nullptr;
    int Tasks = 0;
    std::atomic<int> Next{0};
    int Pending = 0;                    // threads still in the run
    std::exception_ptr Error;

    void ClaimTasks() {
        for (;;) {
            const int task = Next.fetch_add(1, std::memory_order_relaxed);
            if (task >= Tasks) return;
            try {
                (*Job)(task);
            } catch (...) {
                std::lock_guard<std::mutex> hold(Lock);
                if (!Error) Error = std::current_exception();
            }
        }
    }

    // `seen` starts at the generation current when the thread was made: a
    // thread started after some runs must not join the last of them, which
    // has ended and whose fields the next run is about to rewrite.
    void Loop(uint64_t seen) {
        InsideRun = true;
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            Wake.wait(hold, [&] { return Stopping || Generation != seen; });
            if (Stopping) return;
            seen = Generation;
            hold.unlock();
            ClaimTasks();
            hold.lock();
            if (--Pending == 0) Finished.notify_one();
        }
    }

    // Starts the missing threads; a thread the system refuses leaves the pool
    // smaller. Called only between runs, on the calling thread, which alone
    // writes Generation.
    // The threads start with the stop signals held back (a new thread inherits
    // its maker's mask): those go to the program's own thread, whose handler
    // knows what it is doing, such as a file half written.
    void Start() {
        sigset_t stops, saved;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
        pthread_sigmask(SIG_BLOCK, &stops, &saved);
        while (static_cast<int>(Threads.size()) < Count - 1) {
            try {
                Threads.emplace_back([this, seen = Generation] { Loop(seen); });
            } catch (const std::system_error&) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
        }
        Wake.notify_all();
        for (std::thread& thread : Threads) thread.join();
        Threads.clear();
        std::lock_guard<std::mutex> hold(Lock);
        Stopping = false;
    }
};

// Never destroyed: a program that ends without the engine's shut-down (an exit
// from deep inside, a test program) must not join or destroy running threads
// during static destruction. stopworkers() is the orderly way.
Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

} // namespace

int defaultworkercount() {
    const unsigned n = std::thread::hardware_concurrency();  // 0 when unknown
    return std::clamp(static_cast<int>(std::min(n, 1024u)), 1, kMaxWorkers);
}

int workercount() { return ThePool().Count; }

void setworkercount(int n) {
    Pool& pool = ThePool();
    n = std::clamp(n, 1, kMaxWorkers);
    if (n == pool.Count) return;
    if (!InsideRun) pool.Stop();  // started again, to the new count, by the next run that needs them
    pool.Count = n;
}

void stopworkers() {
    if (!InsideRun) ThePool().Stop();
}

void RunParallel(int tasks, const std::function<void(int task)>& job) {
    if (tasks <= 0) return;
    Pool& pool = ThePool();
    if (pool.Count > 1 && !InsideRun && tasks > 1) pool.Start();
    if (pool.Threads.empty() || InsideRun || tasks == 1) {
        std::exception_ptr error;
        for (int task = 0; task < tasks; ++task) {
            try {
                job(task);
            } catch (...) {
                if (!error) error = std::current_exception();
            }
        }
        if (error) std::rethrow_exception(error);
        return;
    }

    InsideRun = true;
    {
        std::lock_guard<std::mutex> hold(pool.Lock);
        pool.Job = &job;
        pool.Tasks = tasks;
        pool.Next.store(0, std::memory_order_relaxed);
        pool.Pending = static_cast<int>(pool.Threads.size());
        pool.Error = nullptr;
        ++pool.Generation;
    }
    pool.Wake.notify_all();
    pool.ClaimTasks();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> hold(pool.Lock);
        pool.Finished.wait(hold, [&] { return pool.Pending == 0; });
        pool.Job = nullptr;
        error = pool.Error;
        pool.Error = nullptr;
    }
    InsideRun = false;
    if (error) std::rethrow_exception(error);
}

} // namespace qn
