// The worker pool: every task once, threads reused across runs, the count
// changed between runs, and the ways a run could hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/workers.h"

namespace qn::test {
namespace {

class WorkersTest : public ::testing::Test {
protected:
    void SetUp() override { saved = workercount(); }
    void TearDown() override { setworkercount(saved); }
    int saved = 1;
};

// Runs `tasks` tasks and returns how often each ran.
std::vector<int> RunCounting(int tasks) {
    std::unique_ptr<std::atomic<int>[]> counts(new std::atomic<int>[tasks > 0 ? tasks : 1]());
    RunParallel(tasks, [&](int task) { counts[task].fetch_add(1); });
    std::vector<int> result;
    for (int i = 0; i < tasks; ++i) result.push_back(counts[i].load());
    return result;
}

TEST_F(WorkersTest, EveryTaskRunsExactlyOnce) {
    for (int workers : {1, 2, 3, 7}) {
        setworkercount(workers);
        ASSERT_EQ(workercount(), workers);
        for (int tasks : {0, 1, 2, 3, 6, 7, 8, 64, 1001}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << tasks << " tasks");
            EXPECT_EQ(RunCounting(tasks), std::vector<int>(tasks, 1));
        }
    }
}

TEST_F(WorkersTest, NegativeTaskCountRunsNothing) {
    setworkercount(3);
    int calls = 0;
    RunParallel(-4, [&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(WorkersTest, OneWorkerRunsTheTasksInOrderOnTheCaller) {
    setworkercount(1);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> order;
    bool elsewhere = false;
    RunParallel(20, [&](int task) {
        order.push_back(task);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(elsewhere);
}

// Each task waits until every thread of the pool holds one: passes only if the
// pool's threads really run at the same time as the caller.
TEST_F(WorkersTest, TasksRunAtTheSameTimeOnEveryThread) {
    for (int workers : {2, 3, 7}) {
        SCOPED_TRACE(workers);
        setworkercount(workers);
        std::atomic<int> arrived{0};
        std::atomic<bool> allMet{true};
        RunParallel(workers, [&](int) {
            arrived.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (arrived.load() < workers) {
                if (std::chrono::steady_clock::now() > deadline) {
                    allMet = false;
                    return;
                }
                std::this_thread::yield();
            }
        });
        EXPECT_TRUE(allMet.load());
    }
}

// A thread seen for the first time has a fresh thread_local: counting those
// over many runs tells whether threads are started per run.
thread_local bool ThreadSeen = false;

int FreshThreadsOver(int runs, int tasks) {
    std::atomic<int> fresh{0};
    for (int run = 0; run < runs; ++run) {
        RunParallel(tasks, [&](int) {
            if (!ThreadSeen) {
                ThreadSeen = true;
                fresh.fetch_add(1);
            }
            std::this_thread::yield();
        });
    }
    return fresh.load();
}

TEST_F(WorkersTest, ThreadsAreReusedAcrossRuns) {
    setworkercount(3);
    ThreadSeen = true;  // the calling thread
    EXPECT_LE(FreshThreadsOver(200, 12), 2);
}

TEST_F(WorkersTest, ChangingTheCountBetweenRunsKeepsEveryTaskOnce) {
    ThreadSeen = true;
    for (int workers : {4, 2, 7, 1, 3, 3, 1}) {
        SCOPED_TRACE(workers);
        setworkercount(workers);
        EXPECT_EQ(RunCounting(500), std::vector<int>(500, 1));
        EXPECT_LE(FreshThreadsOver(20, 8), workers - 1);  // one worker: no thread at all
    }
}

// Threads made after earlier runs once took the last finished run for a new
// one and raced the next run's set-up (seen under ThreadSanitizer).
TEST_F(WorkersTest, FreshThreadsJoinOnlyRunsStartedAfterThem) {
    for (int round = 0; round < 100; ++round) {
        setworkercount(1);
        setworkercount(2);
        ASSERT_EQ(RunCounting(4), std::vector<int>(4, 1));
        ASSERT_EQ(RunCounting(4), std::vector<int>(4, 1));
    }
}

TEST_F(WorkersTest, StoppedWorkersStartAgainOnTheNextRun) {
    setworkercount(3);
    EXPECT_EQ(RunCounting(50), std::vector<int>(50, 1));
    stopworkers();
    stopworkers();
    EXPECT_EQ(workercount(), 3);
    EXPECT_EQ(RunCounting(50), std::vector<int>(50, 1));
}

TEST_F(WorkersTest, CountIsClampedToASaneRange) {
    struct Row {
        int Asked;
        int Got;
    };
    const Row rows[] = {{0, 1}, {-3, 1}, {1, 1}, {kMaxWorkers, kMaxWorkers}, {kMaxWorkers + 1, kMaxWorkers},
                        {1 << 30, kMaxWorkers}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Asked);
        setworkercount(row.Asked);
        EXPECT_EQ(workercount(), row.Got);
    }
}

TEST_F(WorkersTest, DefaultIsAtLeastOne) { EXPECT_GE(saved, 1); }

TEST_F(WorkersTest, RunFromInsideAJobRunsInlineWithoutHanging) {
    setworkercount(3);
    std::unique_ptr<std::atomic<int>[]> counts(new std::atomic<int>[6 * 5]());
    RunParallel(6, [&](int outer) {
        RunParallel(5, [&](int inner) { counts[outer * 5 + inner].fetch_add(1); });
    });
    for (int i = 0; i < 30; ++i) EXPECT_EQ(counts[i].load(), 1) << i;
}

TEST_F(WorkersTest, AThrowingTaskIsReportedAfterTheOthersRan) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        setworkercount(workers);
        std::unique_ptr<std::atomic<int>[]> counts(new std::atomic<int>[40]());
        auto run = [&] {
            RunParallel(40, [&](int task) {
                counts[task].fetch_add(1);
                if (task == 17) throw std::runtime_error("task 17");
            });
        };
        EXPECT_THROW(run(), std::runtime_error);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(counts[i].load(), 1) << i;
        EXPECT_EQ(RunCounting(30), std::vector<int>(30, 1));  // the pool still works
    }
}

} // namespace
} // namespace qn::test
