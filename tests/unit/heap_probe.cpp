// A library that does use the heap: the no-heap check must reject it.
#include <cstdlib>
#include <new>

void *heap_probe_allocate(void)
{
    int *cell = new int(1);
    void *block = malloc((size_t)*cell);
    delete cell;
    return block;
}
