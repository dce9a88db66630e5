// SPDX-License-Identifier: AGPL-3.0-or-later
#include "hosting/Screenshot.h"

#include "hosting/Interrupt.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Copies a part of the X root window into a JUCE image and can save it as PNG. saveScreenshot
// captures first and touches the file only when the image is valid, so a failed capture leaves an
// earlier file in place.
juce::Image captureDisplay (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};

    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    XSync (display, False);
    // XGetImage fails for an area that reaches off the screen. An area at x = -10 that is 100 wide
    // becomes x = 0, 90 wide.
    area = area.getIntersection ({ 0, 0, attributes.width, attributes.height });
    XImage* shot = area.isEmpty() ? nullptr
                                  : XGetImage (display, root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                               (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;
    if (shot != nullptr)
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (shot, x, y);
                // Red is taken from bits 16 to 23, green from 8 to 15, blue from 0 to 7: 0x336699
                // gives 0x33, 0x66, 0x99.
                image.setPixelAt (
                    x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (shot);
    }
    XCloseDisplay (display);
    return image;
}

bool saveScreenshot (const juce::File& file, juce::Rectangle<int> area)
{
    const auto image = captureDisplay (area);
    if (! image.isValid())
        return false;

    interrupts::Deferred whole;
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
