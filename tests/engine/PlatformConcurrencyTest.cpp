/*
 * Exercises the platform layer's threads, semaphores, locks, atomic counter, random generator and
 * clock from several threads at once. Each test starts PlatformThread bodies that capture the
 * test's locals by reference, and it joins them before reading what they wrote. Semaphores carry
 * the hand-offs where threads must take turns in a fixed order, as in the ping-pong rounds and the
 * ask-and-answer lock probe. The counting tests let threads race and check only totals after every
 * join. The clock test replaces the process-wide clock source and passes nullptr before returning,
 * so later tests read the real clock.
 */
#include "platform/PlatformAtomic.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformMutex.h"
#include "platform/PlatformRandom.h"
#include "platform/PlatformSemaphore.h"
#include "platform/PlatformThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace
{
// ---------------------------------------------------------------- thread

TEST(PlatformThread, RunsTheBodyAndHandsBackItsResult)
{
    // The semaphore starts at 0 with a maximum of 1, so the body blocks in wait until the main
    // thread releases it; that keeps the thread running while isRunning and a second start are
    // checked.
    PlatformSemaphore go(0, 1);
    int seen = 0;
    PlatformThread thread;
    EXPECT_EQ(thread.join(), 0); // nothing ran
    EXPECT_FALSE(thread.isRunning());
    // A null body is refused, so start reports false without launching anything.
    EXPECT_FALSE(thread.start(nullptr));

    ASSERT_TRUE(thread.start([&] {
        go.wait();
        seen = 42;
        return 17;
    }));
    EXPECT_TRUE(thread.isRunning()); // held by the semaphore
    // While the first body is still blocked, a second start on the same object is refused and the
    // running body is kept.
    EXPECT_FALSE(thread.start([] { return 1; }));
    ASSERT_TRUE(go.release());
    EXPECT_EQ(thread.join(), 17);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(seen, 42); // the body's writes are visible after the join
    // Once the result has been handed back, a further join returns 0, as for an object that never
    // ran.
    EXPECT_EQ(thread.join(), 0);

    // The same object starts a second body once the first has ended.
    ASSERT_TRUE(thread.start([] { return -5; }));
    EXPECT_EQ(thread.join(), -5);
}

// A body that ended on its own, never joined, must not stop the same object from starting again.
TEST(PlatformThread, StartsAgainAfterABodyThatWasNeverJoined)
{
    PlatformSemaphore done(0, 1);
    PlatformThread thread;
    ASSERT_TRUE(thread.start([&] {
        done.release();
        return 1;
    }));
    // The body releases the semaphore before it returns, so wait alone does not show the thread
    // has ended; the loop below spins until isRunning turns false.
    done.wait();
    while (thread.isRunning()) {} // the body is returning
    ASSERT_TRUE(thread.start([] { return 2; }));
    EXPECT_EQ(thread.join(), 2);
}

TEST(PlatformThread, DestructorWaitsForTheBody)
{
    PlatformSemaphore go(0, 1);
    std::atomic<bool> finished { false };
    {
        // The object leaves scope right after the release while the body may still be counting;
        // finished can read true afterwards only if the destructor waited for the body.
        PlatformThread thread;
        ASSERT_TRUE(thread.start([&] {
            go.wait();
            // The volatile counter keeps the compiler from dropping the loop, so the body does
            // real work after the release.
            for (volatile int i = 0; i < 100000; ++i) {}
            finished = true;
            return 0;
        }));
        go.release();
    }
    EXPECT_TRUE(finished);
}

// ---------------------------------------------------------------- semaphore

TEST(PlatformSemaphoreAcrossThreads, EveryReleaseWakesOneWait)
{
    // Main pushes 2i and the worker 2i+1 in round i; each side writes only between receiving and
    // giving the hand-off, so the log must read 0, 1, 2, ... with no lock on the vector.
    constexpr int rounds = 2000;
    PlatformSemaphore toWorker(0, 999);
    PlatformSemaphore toMain(0, 999);
    std::vector<int> log; // written in turns; the semaphores order the writes
    PlatformThread worker;
    ASSERT_TRUE(worker.start([&] {
        for (int i = 0; i < rounds; ++i)
        {
            toWorker.wait();
            log.push_back(2 * i + 1);
            toMain.release();
        }
        return 0;
    }));
    for (int i = 0; i < rounds; ++i)
    {
        log.push_back(2 * i);
        ASSERT_TRUE(toWorker.release());
        // The generous time-out turns a lost wake-up into a test failure instead of a hang.
        ASSERT_TRUE(toMain.waitFor(600000));
    }
    worker.join();
    ASSERT_EQ(log.size(), size_t(2 * rounds));
    for (int i = 0; i < 2 * rounds; ++i)
        ASSERT_EQ(log[size_t(i)], i);
    // Each release was taken by exactly one wait, so both semaphores end at zero.
    EXPECT_EQ(toWorker.getCount(), 0);
    EXPECT_EQ(toMain.getCount(), 0);
}

TEST(PlatformSemaphoreAcrossThreads, ReleaseOfSeveralWakesSeveral)
{
    PlatformSemaphore semaphore(0, 999);
    PlatformAtomicCounter woken;
    PlatformThread threads[3];
    for (PlatformThread& t : threads)
        ASSERT_TRUE(t.start([&] {
            semaphore.wait();
            woken.increment();
            return 0;
        }));
    // A single release of 3 must wake all three waiting threads; woken is read only after every
    // join.
    ASSERT_TRUE(semaphore.release(3));
    for (PlatformThread& t : threads)
        t.join();
    EXPECT_EQ(woken.get(), 3);
    EXPECT_EQ(semaphore.getCount(), 0);
}

TEST(PlatformSemaphoreAcrossThreads, TheMaximumHoldsUnderContention)
{
    constexpr int threadCount = 8, attempts = 200; // 1600 releases against a maximum of 999
    PlatformSemaphore semaphore(0, 999);
    PlatformAtomicCounter accepted;
    std::vector<std::unique_ptr<PlatformThread>> threads;
    // Nothing waits, so the count only climbs; each release that would pass the maximum must fail
    // atomically, so the successes sum to exactly the maximum even when threads race at the edge.
    for (int i = 0; i < threadCount; ++i)
    {
        threads.push_back(std::make_unique<PlatformThread>());
        ASSERT_TRUE(threads.back()->start([&] {
            for (int n = 0; n < attempts; ++n)
                if (semaphore.release())
                    accepted.increment();
            return 0;
        }));
    }
    for (auto& t : threads)
        t->join();
    EXPECT_EQ(accepted.get(), 999);
    EXPECT_EQ(semaphore.getCount(), 999);
}

TEST(PlatformSemaphoreAcrossThreads, ProducersAndConsumersBalance)
{
    // Threads 0 and 2 produce and 1 and 3 consume, 3000 operations each, so 6000 releases meet
    // 6000 waits; a producer spins while the count sits at its maximum until a consumer takes one.
    constexpr int perThread = 3000;
    PlatformSemaphore semaphore(0, 999);
    PlatformAtomicCounter taken;
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.push_back(std::make_unique<PlatformThread>());
        const bool producer = i % 2 == 0;
        ASSERT_TRUE(threads.back()->start([&, producer] {
            for (int n = 0; n < perThread; ++n)
            {
                if (producer)
                {
                    while (!semaphore.release()) {} // full: the consumers make room
                }
                else
                {
                    semaphore.wait();
                    taken.increment();
                }
            }
            return 0;
        }));
    }
    for (auto& t : threads)
        t->join();
    // Consumers took exactly what producers gave, leaving nothing behind.
    EXPECT_EQ(taken.get(), 2 * perThread);
    EXPECT_EQ(semaphore.getCount(), 0);
}

// ---------------------------------------------------------------- locks

TEST(PlatformRecursiveLockAcrossThreads, HeldTwiceByOneThreadUntilBothUnlocks)
{
    // The other thread answers each ask by trying the lock and, if it got it, unlocking at once;
    // the atomic result and the answer semaphore carry the outcome back, three rounds to match the
    // three calls to otherCanTake.
    PlatformRecursiveLock lock;
    PlatformSemaphore ask(0, 1), answer(0, 1);
    std::atomic<int> result { -1 };
    PlatformThread other;
    ASSERT_TRUE(other.start([&] {
        for (int round = 0; round < 3; ++round)
        {
            ask.wait();
            const bool got = lock.tryLock();
            if (got)
                lock.unlock();
            result = got ? 1 : 0;
            answer.release();
        }
        return 0;
    }));
    auto otherCanTake = [&] {
        ask.release();
        answer.wait();
        return result.load() == 1;
    };

    lock.lock();
    lock.lock(); // the holder takes it again
    EXPECT_FALSE(otherCanTake());
    lock.unlock();
    EXPECT_FALSE(otherCanTake()); // still held once
    lock.unlock();
    // Only after as many unlocks as locks is the lock free for another thread.
    EXPECT_TRUE(otherCanTake());
    other.join();
}

TEST(PlatformMutexAcrossThreads, ExcludesOtherThreads)
{
    PlatformMutex mutex;
    PlatformSemaphore done(0, 1);
    std::atomic<bool> tookIt { true };
    // The main thread holds the mutex while the other thread tries it, so tryLock must fail
    // without blocking.
    mutex.lock();
    PlatformThread other;
    ASSERT_TRUE(other.start([&] {
        tookIt = mutex.tryLock();
        if (tookIt)
            mutex.unlock();
        done.release();
        return 0;
    }));
    done.wait();
    EXPECT_FALSE(tookIt);
    mutex.unlock();
    other.join();

    int total = 0; // guarded by the mutex only
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.push_back(std::make_unique<PlatformThread>());
        ASSERT_TRUE(threads.back()->start([&] {
            for (int n = 0; n < 5000; ++n)
            {
                // The scoped lock is released at the end of each loop pass; 4 threads times 5000
                // increments reach 20000 only if no increment is lost.
                PlatformScopedLock<PlatformMutex> hold(mutex);
                ++total;
            }
            return 0;
        }));
    }
    for (auto& t : threads)
        t->join();
    EXPECT_EQ(total, 20000);
}

TEST(PlatformAtomicCounterAcrossThreads, CountsEveryIncrement)
{
    // Four threads each add 10000; any lost update would leave the total below 40000.
    PlatformAtomicCounter counter;
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.push_back(std::make_unique<PlatformThread>());
        ASSERT_TRUE(threads.back()->start([&] {
            for (int n = 0; n < 10000; ++n)
                counter.increment();
            return 0;
        }));
    }
    for (auto& t : threads)
        t->join();
    EXPECT_EQ(counter.get(), 40000);
}

// ---------------------------------------------------------------- random and clock

TEST(PlatformRandomAcrossThreads, DrawsShareOneSequenceWithoutLosingAState)
{
    // The expected values come from the generator's linear congruential step run from seed 1 on
    // one thread: state = state * 214013 + 2531011, and the value is bits 16 to 30 of the new
    // state.
    constexpr int threadCount = 4, perThread = 5000;
    std::vector<int> expected;
    uint32_t state = 1;
    for (int i = 0; i < threadCount * perThread; ++i)
    {
        state = state * 214013u + 2531011u;
        expected.push_back(int((state >> 16) & 0x7FFF));
    }

    // Reseeding makes the shared sequence start where the expected one does; the threads then race
    // on the one global generator state.
    platformSrand(1);
    std::vector<std::vector<int>> drawn(threadCount);
    std::vector<std::unique_ptr<PlatformThread>> threads;
    for (int i = 0; i < threadCount; ++i)
    {
        threads.push_back(std::make_unique<PlatformThread>());
        // Each thread appends only to its own vector, so the vectors need no lock; only
        // platformRand's state is shared.
        std::vector<int>& mine = drawn[size_t(i)];
        ASSERT_TRUE(threads.back()->start([&mine] {
            for (int n = 0; n < perThread; ++n)
                mine.push_back(platformRand());
            return 0;
        }));
    }
    for (auto& t : threads)
        t->join();

    std::vector<int> all;
    for (const auto& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    // Which thread got which value varies from run to run, so both lists are sorted and compared
    // as multisets.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected); // each value of the sequence handed out exactly once
}

// A clock source that returns a constant, so a read on another thread can be compared exactly.
double pinnedClock()
{
    return 5000.0;
}

TEST(PlatformClockAcrossThreads, ReplacementReachesEveryThread)
{
    // The clock source is process-wide: a source set on the main thread is what platformTimeMs
    // uses on another thread.
    setPlatformClockSource(&pinnedClock);
    PlatformThread other;
    ASSERT_TRUE(other.start([] { return int(platformTimeMs()); }));
    EXPECT_EQ(other.join(), 5000);
    setPlatformClockSource(nullptr);
    // The same thread object runs a second body after the first join, this time reading the
    // restored real clock, which must not equal the pinned 5000.
    ASSERT_TRUE(other.start([] { return platformTimeMs() == 5000.0 ? 1 : 0; }));
    EXPECT_EQ(other.join(), 0);
}
}
