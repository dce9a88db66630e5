#include "AudioFiles.h"
#include "InputFormat.h"

#include <cmath>

namespace audiofiles
{
namespace
{
// JUCE's AIFF writer has no float samples. This writes the AIFF-C 'fl32' form
// (big-endian IEEE floats) that JUCE's reader and other programs read.
class AiffFloatWriter final : public juce::AudioFormatWriter
{
public:
    AiffFloatWriter (juce::OutputStream* out, double rate, unsigned int channels)
        : AudioFormatWriter (out, "AIFF-C file", rate, channels, 32)
    {
        usesFloatingPointData = true;
        headerStart = output->getPosition();
        writeHeader();
    }

    ~AiffFloatWriter() override
    {
        if (output->setPosition (headerStart))
            writeHeader();
        output->flush();
    }

    bool write (const int** data, int numSamples) override
    {
        // For a float writer the int pointers carry float samples.
        for (int i = 0; i < numSamples; ++i)
            for (unsigned int c = 0; c < numChannels; ++c)
            {
                float value = 0.0f;
                if (data[c] != nullptr)
                    value = reinterpret_cast<const float*> (data[c])[i];
                std::uint32_t bits;
                std::memcpy (&bits, &value, 4);
                if (! output->writeIntBigEndian ((int) bits))
                    return false;
            }
        framesWritten += (juce::uint64) numSamples;
        return true;
    }

private:
    // The 80-bit extended float AIFF stores its sample rate in.
    void writeExtended (double value)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, mantissa in [0.5, 1)
        output->writeShortBigEndian ((short) (16383 + exponent - 1));
        output->writeInt64BigEndian ((juce::int64) (juce::uint64) std::ldexp (mantissa, 64));
    }

    void writeHeader()
    {
        static constexpr char name[] = "32-bit floating point"; // 21 characters: count byte + text is even
        const auto dataBytes = (juce::uint64) framesWritten * numChannels * 4;
        const auto commBytes = 18 + 4 + 1 + (int) sizeof (name) - 1;
        const auto formBytes = 4 + (8 + 4) + (8 + commBytes) + (8 + 8 + dataBytes);

        output->write ("FORM", 4);
        output->writeIntBigEndian ((int) formBytes);
        output->write ("AIFC", 4);
        output->write ("FVER", 4);
        output->writeIntBigEndian (4);
        output->writeIntBigEndian ((int) 0xA2805140); // AIFF-C version 1
        output->write ("COMM", 4);
        output->writeIntBigEndian (commBytes);
        output->writeShortBigEndian ((short) numChannels);
        output->writeIntBigEndian ((int) framesWritten);
        output->writeShortBigEndian (32);
        writeExtended (sampleRate);
        output->write ("fl32", 4);
        output->writeByte ((char) (sizeof (name) - 1));
        output->write (name, sizeof (name) - 1);
        output->write ("SSND", 4);
        output->writeIntBigEndian ((int) (8 + dataBytes));
        output->writeIntBigEndian (0); // offset
        output->writeIntBigEndian (0); // block size
    }

    juce::int64 headerStart = 0;
    juce::uint64 framesWritten = 0;
};

enum class Kind { wav, aiff, flac, ogg, none };

Kind kindOf (const juce::File& f)
{
    if (f.hasFileExtension ("wav"))
        return Kind::wav;
    if (f.hasFileExtension ("aif;aiff"))
        return Kind::aiff;
    if (f.hasFileExtension ("flac"))
        return Kind::flac;
    if (f.hasFileExtension ("ogg"))
        return Kind::ogg;
    return Kind::none;
}

// A fixed xorshift sequence: cheap, and the same for every run.
inline float nextUniform (std::uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return (float) (s >> 8) * (1.0f / 16777216.0f);
}
} // namespace

const juce::StringArray& writableExtensions()
{
    static const juce::StringArray list { ".wav", ".aif", ".aiff", ".flac", ".ogg" };
    return list;
}

const juce::StringArray& readableExtensions()
{
    static const juce::StringArray list { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3" };
    return list;
}

juce::String checkOutput (const juce::File& output, int bits)
{
    const auto kind = kindOf (output);
    if (kind == Kind::none)
        return "unsupported output extension '" + output.getFileExtension() + "' for " + output.getFileName()
               + " (supported: " + writableExtensions().joinIntoString (" ") + ")";
    if (kind == Kind::flac && bits == 32)
        return "FLAC takes --bits 16 or 24, not 32-bit float (" + output.getFileName() + ")";
    return {};
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file, juce::String& error)
{
    std::unique_ptr<juce::FileInputStream> stream (file.createInputStream());
    if (stream == nullptr || stream->failedToOpen())
    {
        error = "cannot be opened";
        return nullptr;
    }

    const auto format = identify (*stream);
    std::unique_ptr<juce::AudioFormat> decoder;
    switch (format)
    {
        case InputFormat::wav: decoder = std::make_unique<juce::WavAudioFormat>(); break;
        case InputFormat::aiff: decoder = std::make_unique<juce::AiffAudioFormat>(); break;
        case InputFormat::flac: decoder = std::make_unique<juce::FlacAudioFormat>(); break;
        case InputFormat::oggVorbis: decoder = std::make_unique<juce::OggVorbisAudioFormat>(); break;
        case InputFormat::mp3: decoder = std::make_unique<juce::MP3AudioFormat>(); break;
        case InputFormat::unknown: error = notAudio; return nullptr;
    }

    stream->setPosition (0);
    std::unique_ptr<juce::AudioFormatReader> reader (decoder->createReaderFor (stream.get(), false));
    if (reader == nullptr)
    {
        error = juce::String ("damaged ") + formatName (format) + " file: its header cannot be read";
        return nullptr;
    }
    stream.release(); // the reader owns it now

    juce::FileInputStream check (file);
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
    if (error = checkComplete (check, format, reader->lengthInSamples * bytesPerFrame); error.isNotEmpty())
        return nullptr;
    return reader;
}

std::unique_ptr<StereoFileWriter> StereoFileWriter::create (const juce::File& target, std::unique_ptr<juce::OutputStream> stream,
                                                            const WriterSettings& s, juce::String& error)
{
    if (error = checkOutput (target, s.bits); error.isNotEmpty())
        return nullptr;

    std::unique_ptr<StereoFileWriter> w (new StereoFileWriter());
    const auto kind = kindOf (target);
    const int bits = kind == Kind::ogg ? 32 : s.bits;
    juce::AudioFormatWriter* created = nullptr;
    switch (kind)
    {
        case Kind::wav:
            created = juce::WavAudioFormat().createWriterFor (stream.get(), s.sampleRate, 2, bits, {}, 0);
            w->formatName = "WAV";
            break;
        case Kind::aiff:
            created = bits == 32 ? new AiffFloatWriter (stream.get(), s.sampleRate, 2)
                                 : juce::AiffAudioFormat().createWriterFor (stream.get(), s.sampleRate, 2, bits, {}, 0);
            w->formatName = bits == 32 ? "AIFF-C" : "AIFF";
            break;
        case Kind::flac:
            created = juce::FlacAudioFormat().createWriterFor (stream.get(), s.sampleRate, 2, bits, {}, 0);
            w->formatName = "FLAC";
            break;
        case Kind::ogg:
            created = juce::OggVorbisAudioFormat().createWriterFor (stream.get(), s.sampleRate, 2, 32, {}, s.quality);
            w->formatName = "Ogg Vorbis";
            break;
        case Kind::none:
            break;
    }
    if (created == nullptr)
    {
        error = "cannot write " + target.getFileName() + " as " + w->formatName + " at "
                + juce::String (s.sampleRate) + " Hz";
        return nullptr;
    }
    stream.release(); // the writer owns it now
    w->writer.reset (created);
    w->bits = kind == Kind::ogg ? 0 : bits;
    if (kind == Kind::ogg)
        w->formatName << " quality " << s.quality;
    return w;
}

StereoFileWriter::~StereoFileWriter() = default;

bool StereoFileWriter::write (const float* const* channels, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (bits != 16 && bits != 24)
        return writer->writeFromFloatArrays (channels, 2, numSamples);

    if (scratchSize < numSamples)
    {
        scratch.malloc ((size_t) numSamples * 2);
        scratchSize = numSamples;
    }
    // Full scale is 2^(bits-1), as readers divide by it, so a sample read from
    // a file of this size is written back unchanged. (JUCE's own conversion
    // scales by 2^31 - 1 and then truncates, which lowers loud samples by one
    // step.)
    const float scale = std::ldexp (1.0f, bits - 1);
    const int shift = 32 - bits;
    int* out[] = { scratch.get(), scratch.get() + numSamples };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            float q = juce::jlimit (-scale, scale - 1.0f, channels[c][i] * scale);
            if (bits == 16 && ! juce::exactlyEqual (q, std::floor (q)))
                q = juce::jlimit (-scale, scale - 1.0f, q + nextUniform (noiseState) - nextUniform (noiseState));
            // Writers take integers left-justified in 32 bits.
            out[c][i] = (int) std::round (q) * (1 << shift);
        }
    const int* const data[] = { out[0], out[1], nullptr };
    return writer->write (const_cast<const int**> (data), numSamples);
}

void StereoFileWriter::close() { writer.reset(); }

juce::String StereoFileWriter::describe() const
{
    if (bits == 0)
        return formatName;
    return formatName + ", " + (bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit")
           + (bits == 16 ? " (TPDF dither)" : "");
}
} // namespace audiofiles
