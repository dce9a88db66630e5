// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// state/: the saved state: checking the host's state block before anything is
// parsed, saving and restoring the parameters, and the four preset slots.

#include <juce_core/juce_core.h>

#include <memory>

// Reading the host's state block (the framework's XML block: magic, text
// length, UTF-8 text, zero byte), checked before anything is parsed.
namespace StateBlock
{
constexpr juce::uint32 kMagic = 0x21324356;

// Strict UTF-8 up to numBytes or the first zero byte: no stray continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8 (const char* text, int numBytes);

// The block's XML, or null for a block to ignore: too short, wrong magic, a
// length of 0 or less, text that is not UTF-8 or does not parse. A length
// beyond the data is cut to the bytes present.
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);
} // namespace StateBlock
