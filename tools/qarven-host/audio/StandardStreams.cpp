// SPDX-License-Identifier: AGPL-3.0-or-later
#include "audio/StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace audiofiles
{
namespace
{
// Copies audio in blocks of 64 KiB between a file and standard input or output.
// guardStandardStreams has to run before any other file is opened: it fills the closed descriptors
// and records them in closedAtStart. The two copy functions look there first and refuse a stream
// that was closed, then loop until read returns 0. An empty string means success; a failed system
// call comes back as a sentence, mostly with the text of errno.
juce::String systemError() { return juce::String (std::strerror (errno)); }

// write() until all is written; false with errno set on a failure.
bool writeAll (int fd, const char* data, size_t size)
{
    // A pipe may take fewer bytes than it is offered. If 4096 of 65536 go through, data moves on
    // by 4096 and the remaining 61440 are offered next.
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (size_t) n;
    }
    return true;
}

// Closes its descriptor on every return path. Copying is deleted because two owners would close
// the same number twice.
class Descriptor
{
public:
    explicit Descriptor (int d)
        : fd (d)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;
    const int fd;
};
} // namespace

namespace
{
bool closedAtStart[3] = {};
}

void guardStandardStreams()
{
    // Ascending order matters, as open returns the lowest free number: with 0 and 1 closed, 0 is
    // filled first and the next open lands on 1. The dup2 below covers a different number coming
    // back.
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl (fd, F_GETFD) < 0 && errno == EBADF)
        {
            // Set before /dev/null is opened, so the stream is refused later even if that open
            // fails.
            closedAtStart[fd] = true;
            const int held = ::open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (held >= 0 && held != fd)
            {
                ::dup2 (held, fd);
                ::close (held);
            }
        }
}

juce::String saveStandardInput (const juce::File& file)
{
    if (closedAtStart[STDIN_FILENO])
        return "standard input could not be read: it is closed";
    if (isatty (STDIN_FILENO) != 0)
        return "standard input is a terminal; pipe audio into it, or name a file";
    Descriptor out (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return "cannot write " + file.getFullPathName() + ": " + systemError();
    std::vector<char> buffer (1 << 16);
    for (;;)
    {
        const auto n = ::read (STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return juce::String ("cannot read standard input: ") + systemError();
        if (n == 0)
            return {};
        // Only the n bytes just read are valid; the rest of the buffer may hold an earlier block.
        if (! writeAll (out.fd, buffer.data(), (size_t) n))
            return "cannot write " + file.getFullPathName() + ": " + systemError();
    }
}

juce::String copyToStandardOutput (const juce::File& file)
{
    // A closed pipe then fails the write with EPIPE instead of ending the
    // process without a word.
    std::signal (SIGPIPE, SIG_IGN);
    if (closedAtStart[STDOUT_FILENO])
        return "standard output could not be written: it is closed";
    Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return "cannot read " + file.getFullPathName() + ": " + systemError();
    std::vector<char> buffer (1 << 16);
    for (;;)
    {
        const auto n = ::read (in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "cannot read " + file.getFullPathName() + ": " + systemError();
        if (n == 0)
            return {};
        if (! writeAll (STDOUT_FILENO, buffer.data(), (size_t) n))
            return errno == EPIPE ? juce::String ("standard output was closed before all the audio was written")
                                  : juce::String ("cannot write standard output: ") + systemError();
    }
}
} // namespace audiofiles
