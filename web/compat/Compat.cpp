// Linked into the browser page only: C library functions its libc lacks.
#include <pthread.h>

// Thread names are a debugging aid that browsers' workers do not take.
extern "C" int pthread_setname_np(pthread_t, const char*) { return 0; }
