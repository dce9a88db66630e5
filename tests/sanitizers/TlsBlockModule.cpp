// SPDX-License-Identifier: AGPL-3.0-or-later
// A library with thread_local data, loaded at run time like the plug-in
// bundle: each thread that touches it gets a block that glibc allocates.
extern "C" __attribute__ ((visibility ("default"))) char* touchThreadLocal()
{
    thread_local char block[108];
    ++block[0];
    return block;
}
