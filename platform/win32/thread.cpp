// Thread start through the C runtime (_beginthread), so that the runtime's per-thread
// state is set up for the new thread; the thread ends with _endthread.
#include <windows.h>

#include <process.h>

#include "platform/platform.h"

typedef void (*ThreadEntry)(void);

static void __cdecl thread_trampoline(void *argument)
{
    ThreadEntry entry = reinterpret_cast<ThreadEntry>(argument);
    entry();
    _endthread();
}

int plat_thread_start(void (*entry)(void), uint32_t stackSize)
{
    uintptr_t started = _beginthread(thread_trampoline, stackSize, reinterpret_cast<void *>(entry));
    return started == (uintptr_t)-1 ? 0 : 1;
}
