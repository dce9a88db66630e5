// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An IBStream over a block of memory, as a host hands one to IComponent::setState.
// It can hide its size (the plug-in then reads until the end) and deliver at
// most a few bytes per read, as some hosts' streams do.
#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>

#include <cstring>

namespace host_testing
{
// Plays the host's side of a state stream: a memory block with one cursor that reading, writing
// and seeking share. A test fills it through the constructor or write, hands it to the plug-in and
// can look at the bytes with getData. Options change only what queryInterface offers and how much
// a single read returns. Reading after writing on the same stream needs a seek back first, since
// write leaves the cursor behind its last byte.
class Vst3TestStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    struct Options
    {
        bool sizeable = true;
        int maxBytesPerRead = 0; // 0: as many as asked for
    };

    Vst3TestStream() = default;
    Vst3TestStream (const juce::MemoryBlock& initial, Options o)
        : data (initial)
        , options (o)
    {
    }

    const juce::MemoryBlock& getData() const noexcept { return data; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        // Both bases derive from FUnknown, so that request is answered through IBStream to give
        // one consistent pointer.
        if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
            return hand (static_cast<IBStream*> (this), obj);
        if (options.sizeable && FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
            return hand (static_cast<ISizeableStream*> (this), obj);
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the test's stack; counting only keeps the interface honest.
    Steinberg::uint32 PLUGIN_API addRef() override { return (Steinberg::uint32) ++refs; }
    Steinberg::uint32 PLUGIN_API release() override { return (Steinberg::uint32) --refs; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        // The cursor may lie past the end after a seek or a shrink; clamping to 0 makes that an
        // empty read. With 10 bytes, the cursor at 8 and 4 requested, 2 are delivered. The end is
        // not an error: the result stays kResultOk and the count is 0.
        const auto available = juce::jmax ((juce::int64) 0, (juce::int64) data.getSize() - position);
        auto n = (Steinberg::int32) juce::jlimit ((juce::int64) 0, available, (juce::int64) numBytes);
        if (options.maxBytesPerRead > 0)
            n = juce::jmin (n, (Steinberg::int32) options.maxBytesPerRead);
        if (n > 0)
            std::memcpy (buffer, juce::addBytesToPointer (data.getData(), position), (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return Steinberg::kInvalidArgument;
        // Grows only when the write passes the end, so overwriting in the middle keeps the tail.
        if ((size_t) position + (size_t) numBytes > data.getSize())
            data.setSize ((size_t) position + (size_t) numBytes);
        data.copyFrom (buffer, (size_t) position, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        // Modes other than current and end count from the start. With 10 bytes, -4 from the end
        // lands on 6; a target below 0 is refused and leaves the cursor where it was.
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? (juce::int64) data.getSize() : 0;
        if (base + pos < 0)
            return Steinberg::kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) data.getSize();
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override
    {
        if (size < 0)
            return Steinberg::kInvalidArgument;
        // Bytes added by growing are zeroed; the cursor does not move.
        data.setSize ((size_t) size, true);
        return Steinberg::kResultTrue;
    }

private:
    // Takes the already cast pointer, because the two bases sit at different addresses and void**
    // would lose which one was meant.
    template <typename Interface> Steinberg::tresult hand (Interface* i, void** obj)
    {
        addRef();
        *obj = i;
        return Steinberg::kResultOk;
    }

    juce::MemoryBlock data;
    Options options;
    juce::int64 position = 0;
    int refs = 1;
};
} // namespace host_testing
