// SPDX-License-Identifier: AGPL-3.0-or-later
// The embedded images: formats, sizes, frames, meaningful pixels, lookups.
#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
// One expected image: resource is the identifier the lookup takes, file the name it was embedded
// from. The two differ in more than the dot, since hyphens are dropped: treadle-up.png becomes
// treadleup_png.
struct ImageSpec
{
    const char* resource;
    const char* file;
    // Size of the whole picture in pixels. Frames are stacked top to bottom at equal height, so 90
    // x 240 with 4 frames means 60 rows each.
    int width, height, frames;
};

// Row order matters: it is compared index by index with the embedded list, so a new image needs
// its row at the same position and the count of 10 raised.
const ImageSpec kImages[] = {
    { "faceplate_png", "faceplate.png", 660, 1296, 1 },
    { "treadle_png", "treadle.png", 604, 460, 1 },
    { "treadleup_png", "treadle-up.png", 604, 460, 1 },
    { "treadledown_png", "treadle-down.png", 604, 460, 1 },
    { "knob_png", "knob.png", 40, 48, 1 },
    { "ledstrip_png", "led-strip.png", 40, 80, 2 },
    { "mixknob_png", "mix-knob.png", 76, 76, 1 },
    { "presetletters_png", "preset-letters.png", 90, 240, 4 },
    { "presetactive_png", "preset-active.png", 90, 240, 4 },
    { "writearmed_png", "write-armed.png", 112, 60, 1 },
};

// Takes the identifier form of the name; the lookup fills in size, which the decoder needs.
juce::Image load (const char* resource)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource (resource, size);
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Plain mean of the three channels, 0 to 255. Alpha is left out, so opacity has to be checked
// separately.
float brightness (juce::Colour c) { return (c.getRed() + c.getGreen() + c.getBlue()) / 3.0f; }
} // namespace

TEST (Resources, TenImagesInTableOrderWithTheirFileNames)
{
    // Fatal on a mismatch, because the loop below indexes both lists up to 9.
    ASSERT_EQ (BinaryData::namedResourceListSize, 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], kImages[i].resource);
        EXPECT_STREQ (BinaryData::originalFilenames[i], kImages[i].file);
    }
}

TEST (Resources, EveryImageIsAnEightBitRgbaPngOfItsSize)
{
    for (const auto& spec : kImages)
    {
        SCOPED_TRACE (spec.resource);
        int size = 0;
        const auto* bytes = reinterpret_cast<const juce::uint8*> (BinaryData::getNamedResource (spec.resource, size));
        ASSERT_NE (bytes, nullptr);
        // The signature (8 bytes) and the complete IHDR chunk (4 length, 4 type, 13 data, 4
        // checksum) make 33, so the fixed offsets read below, up to 28, stay inside the data.
        ASSERT_GT (size, 33);
        const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        ASSERT_EQ (std::memcmp (bytes, signature, 8), 0);
        ASSERT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        // PNG stores its integers big-endian; the width starts at 16, after the signature, chunk
        // length and type.
        EXPECT_EQ ((int) juce::ByteOrder::bigEndianInt (bytes + 16), spec.width);
        EXPECT_EQ ((int) juce::ByteOrder::bigEndianInt (bytes + 20), spec.height);
        EXPECT_EQ (bytes[24], 8); // bit depth
        EXPECT_EQ (bytes[25], 6); // colour type: RGBA
        EXPECT_EQ (bytes[28], 0); // not interlaced

        // Decoding as well shows that the data behind the header is usable, not just the header.
        const auto image = load (spec.resource);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), spec.width);
        EXPECT_EQ (image.getHeight(), spec.height);
        EXPECT_EQ (image.getHeight() % spec.frames, 0);
    }
}

TEST (Resources, FaceplatePixels)
{
    const auto face = load ("faceplate_png");
    const auto ground = juce::Colour (32, 234, 115);
    // Alpha is forced to 255 on the sampled pixel so that these points compare colour alone;
    // opacity is checked separately at one of them.
    for (auto [x, y] : { std::pair { 330, 1000 }, { 40, 820 }, { 620, 1250 }, { 330, 830 }, { 200, 1100 } })
        EXPECT_EQ (face.getPixelAt (x, y).withAlpha ((juce::uint8) 255), ground) << x << "," << y;
    EXPECT_EQ (face.getPixelAt (330, 1000).getAlpha(), 255);
    for (auto [x, y] : { std::pair { 0, 0 }, { 659, 0 }, { 0, 1295 }, { 659, 1295 } })
        EXPECT_EQ (face.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    EXPECT_LT (brightness (face.getPixelAt (100, 200)), 40.0f); // display window
    EXPECT_LT (brightness (face.getPixelAt (41, 740)), 60.0f);  // preset strip line at x 40
    EXPECT_LT (brightness (face.getPixelAt (330, 548)), 60.0f); // the rule
}

TEST (Resources, KeyCapRows)
{
    const auto cap = load ("knob_png");
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (cap.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    // Between the empty rows and the solid cap, the middle column must stay less than half opaque.
    for (int y = 16; y < 20; ++y)
        EXPECT_LT (cap.getPixelAt (20, y).getAlpha(), 128) << y;
    for (int y = 20; y < 48; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (cap.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // The cap's first solid row is darker than the face three rows below it.
    EXPECT_LT (brightness (cap.getPixelAt (20, 20)), brightness (cap.getPixelAt (20, 23)));
}

TEST (Resources, LampKnobAndLetters)
{
    const auto lamp = load ("ledstrip_png");
    // Two frames of 40 rows: y 20 and y 60 are the same spot in the first and second frame, and
    // the second is the lit one.
    EXPECT_GT (brightness (lamp.getPixelAt (20, 60)), brightness (lamp.getPixelAt (20, 20)) + 60.0f);
    EXPECT_EQ (lamp.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (lamp.getPixelAt (20, 20).getRed(), lamp.getPixelAt (20, 20).getGreen());

    const auto knob = load ("mixknob_png");
    // The centre is (38, 38), so this samples 22 px straight above it, with the pointer upright.
    const auto pointer = knob.getPixelAt (38, 16);
    EXPECT_GT (pointer.getGreen(), 180);
    EXPECT_LT (pointer.getRed(), 120);
    EXPECT_LT (knob.getPixelAt (38, 60).getGreen(), 120); // nothing green below the centre
    EXPECT_EQ (knob.getPixelAt (0, 0).getAlpha(), 0);

    const auto normal = load ("presetletters_png");
    const auto active = load ("presetactive_png");
    for (int frame = 0; frame < 4; ++frame)
    {
        // Frames start at 0, 60, 120 and 180, so the lowest row sampled is 236 of 240.
        const int top = 60 * frame;
        // Normal letters have a clear surround that lets the ground through, while active ones
        // bring their own opaque cell.
        EXPECT_EQ (normal.getPixelAt (3, top + 3).getAlpha(), 0) << frame;
        EXPECT_EQ (normal.getPixelAt (86, top + 56).getAlpha(), 0) << frame;
        EXPECT_EQ (active.getPixelAt (3, top + 3).getAlpha(), 255) << frame;
        EXPECT_EQ (active.getPixelAt (86, top + 56).getAlpha(), 255) << frame;
        // each frame carries a letter somewhere in its middle
        int inked = 0;
        // Counts nearly opaque pixels in the middle 40 x 40 of the frame, so soft edges alone
        // don't pass.
        for (int y = top + 10; y < top + 50; ++y)
            for (int x = 25; x < 65; ++x)
                inked += normal.getPixelAt (x, y).getAlpha() > 200 ? 1 : 0;
        EXPECT_GT (inked, 100) << frame;
    }
    const auto pick = load ("writearmed_png");
    EXPECT_EQ (pick.getPixelAt (2, 2).getAlpha(), 255);
}

TEST (Resources, NameLookups)
{
    struct Case
    {
        const char* name;
        const char* expectedData;
        int expectedSize;
    };
    const Case cases[] = {
        { "writearmed_png", BinaryData::writearmed_png, BinaryData::writearmed_pngSize },
        { "faceplate_png", BinaryData::faceplate_png, BinaryData::faceplate_pngSize },
        { "write-armed.png", nullptr, 0 },
        { "", nullptr, 0 },
        { nullptr, nullptr, 0 },
    };
    for (const auto& c : cases)
    {
        // Starts at -1 so that a failed lookup must write 0 itself to pass.
        int size = -1;
        // Compares addresses: the lookup has to return the embedded array itself.
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), c.expectedData) << (c.name ? c.name : "null");
        EXPECT_EQ (size, c.expectedSize) << (c.name ? c.name : "null");
    }

    // Unsigned arithmetic wraps modulo 2^32. The first two letters, 102 and 97, give 31 * 102 + 97
    // = 3259.
    juce::uint32 hash = 0;
    for (const char* s = "faceplate_png"; *s != 0; ++s)
        hash = 31 * hash + (juce::uint32) (signed char) *s;
    EXPECT_EQ (hash, 0x6fc943c3u);

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("treadleup_png"), "treadle-up.png");
    // This lookup is keyed by identifier too, so a file name finds nothing.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("faceplate.png"), nullptr);
}
