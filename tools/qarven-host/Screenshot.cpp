/*
 * Copies the root window of the X display into an RGB image pixel by pixel and writes it as PNG,
 * returning false if the display, capture or file fails.
 */
#include "Screenshot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool saveScreenshot (const juce::File& file)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const Window root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);
    XSync (display, False);
    XImage* shot = XGetImage (display, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                              AllPlanes, ZPixmap);
    bool ok = false;
    if (shot != nullptr)
    {
        juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                // Reads the pixel as 0xRRGGBB: 0x336699 gives red 0x33, green 0x66 and blue 0x99.
                const auto p = XGetPixel (shot, x, y);
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                      (juce::uint8) (p & 0xff)));
            }
        XDestroyImage (shot);

        // FileOutputStream appends to an existing file, so an old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        ok = out.openedOk() && png.writeImageToStream (image, out);
    }
    XCloseDisplay (display);
    return ok;
}
