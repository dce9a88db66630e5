// SPDX-License-Identifier: AGPL-3.0-or-later
// The leak check at exit must survive a thread whose dynamic TLS block starts
// 16 bytes into a page. The runtime's __tls_get_addr interception takes such a
// block for one with a pre-2.25 glibc header and has the tracer scan a range
// read from the allocator's chunk header: "Tracer caught signal 11", no report.
// This places a block there on purpose and keeps its thread alive through the
// check, so it fails unless the sanitizer runs turn the interception off.
// usage: tls-block-leak-check MODULE.so   (exit 77: the block could not be placed)
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
using Touch = char* (*) ();
Touch touch = nullptr;
std::atomic<int> placedAt { -1 };
void* kept[100000]; // reachable, so only a crash can fail the check

// Allocations of the block's size advance by a fixed stride through one size
// class; stop when the next one, glibc's TLS block, lands on offset 16.
void* holdBlock (void*)
{
    constexpr size_t size = 108;
    uintptr_t previous = 0, stride = 0;
    for (auto& slot : kept)
    {
        slot = std::malloc (size);
        const auto address = reinterpret_cast<uintptr_t> (slot);
        if (previous != 0 && address - previous == stride && (address + stride) % 4096 == 16)
            break;
        stride = address - previous;
        previous = address;
    }
    placedAt = (int) (reinterpret_cast<uintptr_t> (touch()) % 4096);
    for (;;)
        pause();
}
} // namespace

int main (int argc, char** argv)
{
    void* module = argc > 1 ? dlopen (argv[1], RTLD_NOW) : nullptr;
    touch = module != nullptr ? reinterpret_cast<Touch> (dlsym (module, "touchThreadLocal")) : nullptr;
    if (touch == nullptr)
    {
        std::fprintf (stderr, "cannot load the module: %s\n", dlerror());
        return 1;
    }
    pthread_t thread;
    pthread_create (&thread, nullptr, holdBlock, nullptr);
    pthread_detach (thread);
    while (placedAt < 0)
        usleep (1000);
    if (placedAt != 16)
    {
        std::fprintf (stderr, "the TLS block landed at page offset %d, not 16; nothing to check\n", placedAt.load());
        return 77;
    }
    std::printf ("a TLS block at page offset 16 is live; the leak check runs at exit\n");
    return 0;
}
