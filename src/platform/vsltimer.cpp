/*
 * Runs timers on one SDL thread each, in a table of slots guarded by gLock. vslStandTimeSetEvent
 * fills a slot and starts timerThread, which waits, calls back and measures until it is stopped
 * or, for a one-shot timer, has fired once. vslStandTimeKillEvent stops a timer and joins its
 * thread, except from the timer's own callback, where the thread frees its slot itself and leaves
 * its handle in gLeftThreads. Those handles are joined by a later vslStandTimeSetEvent or by
 * vslTimerShutdown.
 */
#include "platform/vsltimer.h"

#include <SDL3/SDL.h>
#include <cmath>
#include <cstdlib>

#include "platform/vsllog.h"

namespace {
constexpr int kTimerSlots = 8;

// The flags decide who may free a used slot: detached leaves it to the timer thread, joining to
// the kill that is waiting, and finished alone to the next set or kill. The interval and callback
// figures are in milliseconds, lastCall in nanoseconds.
struct MmTimer {
    SDL_ThreadID   threadId;
    uint64_t       calls;
    uint64_t       late;
    uint64_t       lastCall;
    double         intervalSum;
    double         intervalSquareSum;
    double         intervalMin;
    double         intervalMax;
    double         callbackSum;
    LPTIMECALLBACK callback;
    SDL_Thread*    thread;
    SDL_AtomicInt  stop;
    uint32_t       used;
    uint32_t       finished;
    uint32_t       detached;
    uint32_t       joining;
    uint32_t       id;
    uint32_t       period;
    DWORD_PTR      user;
    uint32_t       flags;
};

MmTimer    gTimers[kTimerSlots];
// Threads of timers killed from their own callback; joined later, because
// SDL does not free a detached thread's record.
SDL_Thread* gLeftThreads[kTimerSlots];
SDL_Mutex* gLock;
uint32_t   gNextId;
int        gStatsOn = -1;

SDL_Mutex* timerLock()
{
    // Created by the first caller, always the main thread (sound start-up).
    if (!gLock)
        gLock = SDL_CreateMutex();
    return gLock;
}

bool statsOn()
{
    if (gStatsOn < 0) {
        const char* env = getenv("VSL_TIMER_LOG");
        gStatsOn        = (env && env[0] && env[0] != '0') ? 1 : 0;
    }
    return gStatsOn == 1;
}

void logStats(const MmTimer& t)
{
    if (!statsOn() || t.calls < 2)
        return;
    // Three calls have two intervals: with 10 and 12 ms the mean is 11 and the variance 244 / 2 -
    // 121 = 1. Rounding can push the variance slightly below zero, hence the clamp.
    double n    = (double)(t.calls - 1);
    double mean = t.intervalSum / n;
    double var  = t.intervalSquareSum / n - mean * mean;
    double sd   = std::sqrt(var > 0.0 ? var : 0.0);
    vslLog("timer %u (period %u ms): %llu calls, interval mean %.3f ms min %.3f max %.3f sd %.3f, "
           "%llu late by more than 2 ms, callback mean %.3f ms\n",
           t.id, t.period, (unsigned long long)t.calls, mean, t.intervalMin, t.intervalMax, sd,
           (unsigned long long)t.late, t.callbackSum / (double)t.calls);
}

void freeSlot(MmTimer& t) { t = MmTimer{}; }

// Under the lock.
void joinLeftThreads()
{
    for (SDL_Thread*& th : gLeftThreads)
        if (th) {
            // A thread lists itself while it holds the lock and does not take it again, so waiting
            // for it here cannot deadlock.
            SDL_WaitThread(th, nullptr);
            th = nullptr;
        }
}

int SDLCALL timerThread(void* arg)
{
    MmTimer& t = *(MmTimer*)arg;
    // Written before the thread starts and not changed while it runs.
    const uint64_t       p        = t.period ? (uint64_t)t.period * 1000000ull : 1000000ull;
    const LPTIMECALLBACK callback = t.callback;
    const uint32_t       id       = t.id;
    const DWORD_PTR      user     = t.user;
    const bool           periodic = (t.flags & TIME_PERIODIC) != 0;
    // SDL learns a new thread's id only once it runs: the kill from the
    // callback compares against this one.
    SDL_LockMutex(timerLock());
    // Taking the lock also holds the thread back until vslStandTimeSetEvent has stored its handle
    // in the slot, so no callback runs before that.
    t.threadId = SDL_GetCurrentThreadID();
    SDL_UnlockMutex(timerLock());
    SDL_SetCurrentThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);

    uint64_t due = SDL_GetTicksNS() + p;
    while (!SDL_GetAtomicInt(&t.stop)) {
        uint64_t now = SDL_GetTicksNS();
        if (now < due) {
            SDL_DelayPrecise(due - now);
            // A kill does not interrupt the wait, so stop is read again before the callback can
            // run.
            if (SDL_GetAtomicInt(&t.stop))
                break;
            now = SDL_GetTicksNS();
        }
        if (t.calls > 0) {
            double interval = (double)(now - t.lastCall) / 1000000.0;
            t.intervalSum += interval;
            t.intervalSquareSum += interval * interval;
            if (t.calls == 1) {
                t.intervalMin = interval;
                t.intervalMax = interval;
            } else {
                if (interval < t.intervalMin)
                    t.intervalMin = interval;
                if (interval > t.intervalMax)
                    t.intervalMax = interval;
            }
            if (interval > (double)t.period + 2.0)
                t.late++;
        }
        t.lastCall = now;
        t.calls++;

        callback(id, 0, user, 0, 0);
        uint64_t after = SDL_GetTicksNS();
        t.callbackSum += (double)(after - now) / 1000000.0;

        if (!periodic)
            break;
        // Deadlines advance from the last deadline, not from the time of the call, so small delays
        // do not add up. With a 10 ms period, a call due at 10 that ends at 35 makes due 20; as 35
        // is past 30, due becomes 35.
        due += p;
        // More than a period behind: drop the missed calls rather than fire them in a burst.
        if (after > due + p)
            due = after;
    }

    SDL_LockMutex(timerLock());
    t.finished = 1;
    if (t.detached) {
        logStats(t);
        for (SDL_Thread*& th : gLeftThreads)
            if (!th) {
                // The handle has to be saved before freeSlot wipes it.
                th = t.thread;
                break;
            }
        freeSlot(t);
    }
    SDL_UnlockMutex(timerLock());
    return 0;
}
}  // namespace

UINT vslStandTimeGetDevCaps(TIMECAPS* caps, UINT size)
{
    if (!caps || size < sizeof(TIMECAPS))
        return TIMERR_STRUCT;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

UINT vslStandTimeBeginPeriod(UINT) { return TIMERR_NOERROR; }
UINT vslStandTimeEndPeriod(UINT) { return TIMERR_NOERROR; }

// Returns the timer's id, or 0 when callback is null, all slots are taken or the thread cannot be
// created. A delay of 0 runs as 1 ms, and the resolution is ignored.
UINT vslStandTimeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags)
{
    UINT result = 0;
    SDL_LockMutex(timerLock());
    joinLeftThreads();
    for (MmTimer& t : gTimers)
        if (t.used && t.finished && !t.detached && !t.joining) {
            // The thread sets finished in its last locked section, so it has only to return and
            // this wait is short.
            SDL_WaitThread(t.thread, nullptr);
            freeSlot(t);
        }
    MmTimer* slot = nullptr;
    for (MmTimer& t : gTimers)
        if (!t.used) {
            slot = &t;
            break;
        }
    if (callback && slot) {
        freeSlot(*slot);
        slot->used     = 1;
        slot->id       = ++gNextId;
        slot->period   = delay;
        slot->user     = user;
        slot->flags    = flags;
        slot->callback = callback;
        slot->thread   = SDL_CreateThread(timerThread, "vsl-timer", slot);
        if (!slot->thread) {
            freeSlot(*slot);
        } else {
            result = slot->id;
        }
    }
    SDL_UnlockMutex(timerLock());
    if (statsOn())
        vslLog("timer %u: timeSetEvent(%u ms, flags %u)%s\n", result, delay, flags, result ? "" : " failed");
    return result;
}

// From another thread this blocks for the rest of the current wait and any running callback, so
// the caller must not hold a lock that the callback needs.
UINT vslStandTimeKillEvent(UINT id)
{
    SDL_LockMutex(timerLock());
    MmTimer* slot = nullptr;
    for (MmTimer& t : gTimers)
        if (t.used && t.id == id && !t.detached && !t.joining) {
            slot = &t;
            break;
        }
    if (!slot) {
        SDL_UnlockMutex(timerLock());
        return TIMERR_NOCANDO;
    }
    // A one-shot timer that has already fired is cleaned up here but reported as not found.
    if (slot->finished && !(slot->flags & TIME_PERIODIC)) {
        SDL_WaitThread(slot->thread, nullptr);
        freeSlot(*slot);
        SDL_UnlockMutex(timerLock());
        return TIMERR_NOCANDO;
    }
    SDL_SetAtomicInt(&slot->stop, 1);
    if (SDL_GetCurrentThreadID() == slot->threadId) {
        // Killed from its own callback: the thread frees the slot as it leaves.
        slot->detached = 1;
        SDL_UnlockMutex(timerLock());
        return TIMERR_NOERROR;
    }
    // The thread needs the lock to finish, so it is released during the join; joining meanwhile
    // keeps other kills, the clean-up in vslStandTimeSetEvent and the shutdown away from the slot.
    slot->joining      = 1;
    SDL_Thread* thread = slot->thread;
    SDL_UnlockMutex(timerLock());
    SDL_WaitThread(thread, nullptr);
    SDL_LockMutex(timerLock());
    logStats(*slot);
    freeSlot(*slot);
    SDL_UnlockMutex(timerLock());
    return TIMERR_NOERROR;
}

void vslTimerShutdown()
{
    // The ids are copied first because each kill must be able to release the lock while it joins.
    UINT ids[kTimerSlots];
    int  count = 0;
    SDL_LockMutex(timerLock());
    for (const MmTimer& t : gTimers)
        if (t.used && !t.detached && !t.joining)
            ids[count++] = t.id;
    SDL_UnlockMutex(timerLock());
    for (int i = 0; i < count; i++)
        vslStandTimeKillEvent(ids[i]);
    SDL_LockMutex(timerLock());
    joinLeftThreads();
    SDL_UnlockMutex(timerLock());
}
