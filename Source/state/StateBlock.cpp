// SPDX-License-Identifier: AGPL-3.0-or-later
#include "state/StateBlock.h"

namespace StateBlock
{
bool isWellFormedUtf8 (const char* text, int numBytes)
{
    const auto* s = reinterpret_cast<const juce::uint8*> (text);
    auto continuation = [&] (int at, juce::uint8 lo, juce::uint8 hi) { return at < numBytes && s[at] >= lo && s[at] <= hi; };

    for (int i = 0; i < numBytes && s[i] != 0;)
    {
        const auto c = s[i];
        int extra = 0;
        juce::uint8 lo = 0x80, hi = 0xbf; // range of the first continuation byte
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            lo = c == 0xe0 ? 0xa0 : 0x80;
            hi = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            lo = c == 0xf0 ? 0x90 : 0x80;
            hi = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        for (int k = 1; k <= extra; ++k)
            if (! continuation (i + k, k == 1 ? lo : 0x80, k == 1 ? hi : 0xbf))
                return false;
        i += 1 + extra;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != kMagic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    // The framework's parser steps over multi-byte sequences by their lead
    // byte alone, so a damaged sequence would make it read past the data:
    // text that is not UTF-8 is not well-formed XML and is never parsed.
    const auto* text = static_cast<const char*> (data) + 8;
    const int numBytes = juce::jmin (sizeInBytes - 8, length);
    if (! isWellFormedUtf8 (text, numBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text, numBytes));
}
} // namespace StateBlock
