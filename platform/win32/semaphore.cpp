// The gate's semaphore and the sleep: KERNEL32.
#include <windows.h>

#include "platform/platform.h"

int plat_semaphore_create(PlatHandle *semaphore)
{
    // Initial and maximum count are both 1: it starts free, and a release while free fails and
    // leaves the count at 1.
    HANDLE handle = CreateSemaphoreA(NULL, 1, 1, NULL);
    if (handle == NULL) return 0;
    *semaphore = (PlatHandle)handle;
    return 1;
}

int plat_semaphore_try_take(PlatHandle semaphore)
{
    // A time-out of 0 polls without waiting; a failed wait lands in default.
    switch (WaitForSingleObject((HANDLE)semaphore, 0)) {
    case WAIT_OBJECT_0: return PLAT_SEM_TAKEN;
    case WAIT_TIMEOUT: return PLAT_SEM_BUSY;
    default: return PLAT_SEM_FAILED;
    }
}

void plat_semaphore_release(PlatHandle semaphore)
{
    ReleaseSemaphore((HANDLE)semaphore, 1, NULL);
}

void plat_semaphore_close(PlatHandle semaphore)
{
    CloseHandle((HANDLE)semaphore);
}

void plat_sleep_ms(int32_t milliseconds)
{
    // Zero only yields the rest of the time slice.
    Sleep((DWORD)milliseconds);
}
