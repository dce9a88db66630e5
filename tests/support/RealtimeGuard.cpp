// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RealtimeGuard.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// Takes the place of malloc and its relatives, the C++ allocation operators and
// pthread_mutex_lock, counting calls and passing them on to the C library. The counts and the
// watch depth belong to each thread, and counting happens only while the depth is above zero. A
// guard notes the counts when it is made and reports the difference, so it must be created, read
// and destroyed on one thread.
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
extern "C" void __libc_free (void*);

namespace
{
// Plain thread-locals of trivial type need no allocation to exist.
thread_local int watchDepth = 0;
// These totals are not reset; each guard subtracts its own starting point, which lets guards nest.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t lockCount = 0;

inline void noteAllocation()
{
    if (watchDepth > 0)
        ++allocationCount;
}

using LockFn = int (*) (pthread_mutex_t*);
LockFn realLock()
{
    // Calling pthread_mutex_lock by name would come back to the hook below, so the next definition
    // in library search order is looked up instead.
    static LockFn fn = reinterpret_cast<LockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
// Forces the lookup during static initialisation, so it does not first happen inside a watched
// section.
const bool lockResolvedEarly = realLock() != nullptr;
} // namespace

extern "C"
{
    void* malloc (std::size_t n)
    {
        noteAllocation();
        return __libc_malloc (n);
    }
    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t n)
    {
        noteAllocation();
        return __libc_realloc (p, n);
    }
    void free (void* p) { __libc_free (p); }
    int posix_memalign (void** out, std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, n);
        // Failure is reported through the return value, which operator new below turns into
        // bad_alloc.
        return *out != nullptr ? 0 : 12;
    }
    void* aligned_alloc (std::size_t alignment, std::size_t n)
    {
        noteAllocation();
        return __libc_memalign (alignment, n);
    }
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        if (watchDepth > 0)
            ++lockCount;
        return realLock() (m);
    }
}

void* operator new (std::size_t n)
{
    // A request for zero bytes becomes one, because malloc may answer zero with null, which would
    // look like a failure. Going through the hooked malloc counts the allocation once.
    if (void* p = malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (std::size_t n) { return operator new (n); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return malloc (n == 0 ? 1 : n); }
void* operator new (std::size_t n, std::align_val_t a)
{
    void* p = nullptr;
    if (posix_memalign (&p, static_cast<std::size_t> (a), n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    return p;
}
void* operator new[] (std::size_t n, std::align_val_t a) { return operator new (n, a); }
// All forms of delete end in free, which takes both malloc and memalign memory and needs neither
// size nor alignment.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }

bool RealtimeGuard::available() { return true; }

RealtimeGuard::RealtimeGuard()
    : allocationsAtStart (allocationCount)
    , locksAtStart (lockCount)
{
    (void) lockResolvedEarly;
    ++watchDepth;
}

RealtimeGuard::~RealtimeGuard() { --watchDepth; }

// An outer guard's number includes whatever was allocated under an inner one.
std::size_t RealtimeGuard::allocations() const { return allocationCount - allocationsAtStart; }
std::size_t RealtimeGuard::locks() const { return lockCount - locksAtStart; }
