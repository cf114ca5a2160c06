// The semaphore, sleep and thread calls of platform/platform.h on POSIX.
#include <cerrno>
#include <climits>
#include <ctime>

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include "platform/platform.h"

// ---- Semaphore ----------------------------------------------------------------------------

// A handle names a slot and the generation of its use, so that a handle kept after
// plat_semaphore_close fails like a closed Win32 handle even once the slot is made again.
// The slots are a fixed table: nothing is allocated.
enum { SEMAPHORE_SLOTS = 16, SLOT_BITS = 8 };

struct SemaphoreSlot {
    sem_t semaphore;
    int32_t inUse;
    int32_t generation;
};

struct SemaphoreTable {
    pthread_mutex_t lock;  // around making and closing only
    SemaphoreSlot slots[SEMAPHORE_SLOTS];
};

static SemaphoreTable semaphores = {PTHREAD_MUTEX_INITIALIZER, {}};

static SemaphoreSlot *slot_of(PlatHandle handle)
{
    intptr_t index = (handle & ((1 << SLOT_BITS) - 1)) - 1;
    if (index < 0 || index >= SEMAPHORE_SLOTS) return nullptr;
    SemaphoreSlot *slot = &semaphores.slots[index];
    if (slot->inUse != 1 || slot->generation != (int32_t)(handle >> SLOT_BITS)) return nullptr;
    return slot;
}

int plat_semaphore_create(PlatHandle *semaphore)
{
    int made = 0;
    pthread_mutex_lock(&semaphores.lock);
    for (int32_t i = 0; i < SEMAPHORE_SLOTS && !made; i++) {
        SemaphoreSlot &slot = semaphores.slots[i];
        if (slot.inUse == 1) continue;
        // Initial count 1: free.
        if (sem_init(&slot.semaphore, 0, 1) != 0) break;
        slot.inUse = 1;
        slot.generation = slot.generation + 1 > 0xFFFF ? 1 : slot.generation + 1;
        *semaphore = ((PlatHandle)slot.generation << SLOT_BITS) | (PlatHandle)(i + 1);
        made = 1;
    }
    pthread_mutex_unlock(&semaphores.lock);
    return made;
}

int plat_semaphore_try_take(PlatHandle semaphore)
{
    SemaphoreSlot *slot = slot_of(semaphore);
    if (slot == nullptr) return PLAT_SEM_FAILED;
    for (;;) {
        if (sem_trywait(&slot->semaphore) == 0) return PLAT_SEM_TAKEN;
        if (errno == EAGAIN) return PLAT_SEM_BUSY;
        if (errno != EINTR) return PLAT_SEM_FAILED;
    }
}

void plat_semaphore_release(PlatHandle semaphore)
{
    SemaphoreSlot *slot = slot_of(semaphore);
    if (slot == nullptr) return;
    // Maximum count 1: a release of a free semaphore fails, as ReleaseSemaphore does
    // past its maximum, so a stray release never lets two holders in.
    int count = 0;
    if (sem_getvalue(&slot->semaphore, &count) == 0 && count >= 1) return;
    sem_post(&slot->semaphore);
}

void plat_semaphore_close(PlatHandle semaphore)
{
    pthread_mutex_lock(&semaphores.lock);
    SemaphoreSlot *slot = slot_of(semaphore);
    if (slot != nullptr) {
        sem_destroy(&slot->semaphore);
        slot->inUse = 0;
    }
    pthread_mutex_unlock(&semaphores.lock);
}

// ---- Time and threads -----------------------------------------------------------------------

void plat_sleep_ms(int32_t milliseconds)
{
    if (milliseconds <= 0) return;
    struct timespec left = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    // A signal cuts nanosleep short; sleep the rest, as Sleep() is not interrupted.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

static void *thread_entry(void *argument)
{
    void (*entry)(void) = reinterpret_cast<void (*)(void)>(argument);
    entry();
    return nullptr;
}

int plat_thread_start(void (*entry)(void), uint32_t stackSize)
{
    if (entry == nullptr) return 0;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return 0;
    // Detached: nobody joins it; the thread ends when entry returns, as with
    // _beginthread. The stack is the size asked for, rounded up to the system's least.
    size_t stack = stackSize < (uint32_t)PTHREAD_STACK_MIN ? (size_t)PTHREAD_STACK_MIN : (size_t)stackSize;
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) stack = (stack + (size_t)page - 1) / (size_t)page * (size_t)page;
    int ok = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_attr_setstacksize(&attributes, stack) == 0;
    pthread_t thread;
    if (ok) ok = pthread_create(&thread, &attributes, thread_entry, reinterpret_cast<void *>(entry)) == 0;
    pthread_attr_destroy(&attributes);
    return ok ? 1 : 0;
}
