// SPDX-License-Identifier: AGPL-3.0-or-later
// The editor as a Linux host shows it: the built bundle's view in a real X
// window through JUCE's VST3 hosting, at each content scale a host may set,
// pressed with the pointer as a user presses it. What the host sees comes
// back through the VST3 interface: its parameters, its project marked as
// modified, the state it saves.
#include "HostedPlugin.h"
#include "editor/EditorLayout.h"
#include "hosting/Screenshot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cmath>
#include <functional>

using namespace host_testing;

namespace
{
// Long enough for a loaded machine; a pass returns as soon as the answer is in.
constexpr int kPatienceMs = 20000;

bool pumpUntil (const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) kPatienceMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (done())
            return true;
        pumpMessages (10);
    }
    return done();
}

struct NonParameterChanges final : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
};

struct XConnection
{
    Display* x = XOpenDisplay (nullptr);
    ~XConnection()
    {
        if (x != nullptr)
            XCloseDisplay (x);
    }
};

// The plug-in's view in a bare top-level window at the screen's origin, with
// the host's content scale applied before it is shown, as a host opens it.
class PluginWindow
{
public:
    PluginWindow (HostedPlugin& hosted, float scale)
        : plugin (hosted.instance())
        , scale (scale)
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            throw std::runtime_error ("the plug-in created no editor");
        editor->setScaleFactor (scale);
        window.setOpaque (true);
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~PluginWindow()
    {
        window.removeChildComponent (editor.get());
        editor.reset();
        pumpMessages (50);
    }

    juce::Rectangle<int> area() const { return window.getScreenBounds(); }
    juce::Image capture() const { return captureDisplay (area()); }

    // Where a logical point of the pedal lies on the screen.
    juce::Point<int> onScreen (juce::Point<int> logical) const { return area().getPosition() + (logical.toFloat() * scale).roundToInt(); }

    // The pointer pressed, moved by the given screen pixels while held, and
    // released: a click when it does not move.
    void press (juce::Point<int> logical, int dragUp = 0)
    {
        const auto at = onScreen (logical);
        XTestFakeMotionEvent (display.x, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent (display.x, 1, True, CurrentTime);
        for (int step = 1; step <= dragUp; ++step)
            XTestFakeMotionEvent (display.x, -1, at.x, at.y - step, CurrentTime);
        XTestFakeButtonEvent (display.x, 1, False, CurrentTime);
        // Away from every control, so the next press is no double click.
        XTestFakeMotionEvent (display.x, -1, area().getRight() + 10, 0, CurrentTime);
        XFlush (display.x);
    }

    float value (const char* id) { return parameterValue (plugin, id).value_or (std::nanf ("")); }

private:
    juce::AudioPluginInstance& plugin;
    const float scale;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
    XConnection display;
};

// The pedal's picture once painted: its ground colour at a logical point
// that no control covers.
bool painted (const PluginWindow& w, float scale)
{
    const auto shot = w.capture();
    const auto ground = juce::Point<int> (10, 300);
    return shot.isValid() && shot.getPixelAt ((int) (ground.x * scale), (int) (ground.y * scale)) == juce::Colour (32, 234, 115);
}

// Mean difference per channel between a capture brought to logical pixels
// (each logical pixel the average of the screen pixels it covers) and the
// capture at scale 1, over a logical area.
double meanDifference (const juce::Image& scaled, float scale, const juce::Image& unscaled, juce::Rectangle<int> logical)
{
    double total = 0.0;
    for (int y = logical.getY(); y < logical.getBottom(); ++y)
        for (int x = logical.getX(); x < logical.getRight(); ++x)
        {
            double sum[3] {};
            int n = 0;
            for (int py = (int) std::ceil (y * scale); py < (int) std::ceil ((y + 1) * scale); ++py)
                for (int px = (int) std::ceil (x * scale); px < (int) std::ceil ((x + 1) * scale); ++px, ++n)
                {
                    const auto c = scaled.getPixelAt (px, py);
                    sum[0] += c.getRed(), sum[1] += c.getGreen(), sum[2] += c.getBlue();
                }
            const auto r = unscaled.getPixelAt (x, y);
            total += std::abs (sum[0] / n - r.getRed()) + std::abs (sum[1] / n - r.getGreen()) + std::abs (sum[2] / n - r.getBlue());
        }
    return total / (3.0 * logical.getWidth() * logical.getHeight());
}

double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double total = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    return total / (3.0 * area.getWidth() * area.getHeight());
}

juce::Point<int> slotCentre (int slot)
{
    return { layout::kSlotRow.getX() + layout::kSlotCellWidth * slot + layout::kSlotCellWidth / 2, layout::kSlotRow.getCentreY() };
}

// The slot as the saved state holds it: the host's own save, its component
// stream, the plug-in's block in it.
juce::ValueTree savedSlot (juce::AudioPluginInstance& plugin, int index)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    const auto host = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText());
    const auto state = juce::AudioProcessor::getXmlFromBinary (component.getData(), blockBytes (component));
    if (state == nullptr)
        return {};
    for (const auto& slot : juce::ValueTree::fromXml (*state).getChildWithName ("presets"))
        if ((int) slot.getProperty ("index", -1) == index)
            return slot;
    return {};
}

struct EditorWindow : ::testing::Test
{
    void SetUp() override
    {
        if (display.x == nullptr)
            GTEST_SKIP() << "no X display";
        const auto* screen = DefaultScreenOfDisplay (display.x);
        const auto need = juce::Point<int> (layout::kEditorWidth, layout::kEditorHeight) * 2;
        ASSERT_TRUE (screen->width >= need.x && screen->height >= need.y) << "the display is " << screen->width << " x " << screen->height
                                                                          << "; the window at scale 2 needs " << need.x << " x " << need.y;
        installForgivingXErrorHandler();
    }

    XConnection display;
};

struct EditorWindowAtScale : EditorWindow, ::testing::WithParamInterface<float>
{
};
} // namespace

// The window is the pedal's logical size times the scale, shows all of the
// pedal at that scale, and every control is where it is drawn.
TEST_P (EditorWindowAtScale, IsThePedalAtTheHostsScaleAndAnswersThePointer)
{
    const float scale = GetParam();
    juce::Image unscaled;
    {
        HostedPlugin reference;
        PluginWindow w (reference, 1.0f);
        ASSERT_TRUE (pumpUntil ([&] { return painted (w, 1.0f); }));
        unscaled = w.capture();
    }

    HostedPlugin hosted;
    PluginWindow w (hosted, scale);
    ASSERT_TRUE (pumpUntil ([&] { return painted (w, scale); })) << "never painted at " << scale;
    // A half pixel (330 at 1.25) is rounded up, so that none of the pedal is lost.
    EXPECT_EQ (w.area().getWidth(), (int) std::ceil (layout::kEditorWidth * scale));
    EXPECT_EQ (w.area().getHeight(), (int) std::ceil (layout::kEditorHeight * scale));

    // Not cropped and not shifted: the whole picture, and each edge on its
    // own, brought back to logical pixels, is the picture at scale 1.
    const auto shot = w.capture();
    const juce::Rectangle<int> whole (layout::kEditorWidth, layout::kEditorHeight);
    const int band = 24;
    for (auto [name, part] : { std::pair { "whole", whole },
                               { "top", whole.withHeight (band) },
                               { "bottom", whole.withTop (whole.getBottom() - band) },
                               { "left", whole.withWidth (band) },
                               { "right", whole.withLeft (whole.getRight() - band) } })
        EXPECT_LT (meanDifference (shot, scale, unscaled, part), 4.0) << name << " at " << scale;

    // Each control, pressed where it is drawn.
    for (int key = 0; key < layout::kModeKeyCount; ++key)
    {
        const int mode = (key + 2) % layout::kModeKeyCount; // away from the default first
        w.press ({ layout::kFirstKeyCentreX + layout::kKeyPitch * mode, layout::kModeArea.getCentreY() });
        EXPECT_TRUE (pumpUntil ([&] { return w.value (ParamID::mode) == (float) mode; })) << "key " << mode << " at " << scale;
    }
    w.press (layout::kTreadleArea.getCentre());
    EXPECT_TRUE (pumpUntil ([&] { return w.value (ParamID::on) == 0.0f; })) << "treadle at " << scale;
    w.press (layout::kTreadleArea.getCentre());
    EXPECT_TRUE (pumpUntil ([&] { return w.value (ParamID::on) == 1.0f; })) << "treadle at " << scale;
    // The knob turns by its logical travel, whatever the screen pixels.
    const int dragUp = 40;
    w.press (layout::kMixKnobArea.getCentre(), dragUp);
    EXPECT_TRUE (pumpUntil ([&] { return w.value (ParamID::mix) > params::kDefaultMix; })) << "knob at " << scale;
    EXPECT_NEAR (w.value (ParamID::mix), params::kDefaultMix + 0.6f * dragUp / scale, 1.0f) << "knob at " << scale;
}

// At 2 the stored artwork is drawn pixel for pixel, not a smaller picture
// stretched. The band between the keys and the knob holds nothing but it.
TEST_F (EditorWindow, AtTwoThePictureIsTheArtworkPixelForPixel)
{
    HostedPlugin hosted;
    PluginWindow w (hosted, 2.0f);
    ASSERT_TRUE (pumpUntil ([&] { return painted (w, 2.0f); }));
    const auto shot = w.capture();

    const auto artwork = juce::ImageFileFormat::loadFrom (juce::File (QARVEN_TEST_RESOURCES).getChildFile ("faceplate.png"));
    ASSERT_EQ (artwork.getWidth(), shot.getWidth());
    const auto stretched = artwork.rescaled (layout::kEditorWidth, layout::kEditorHeight, juce::Graphics::highResamplingQuality)
                               .rescaled (artwork.getWidth(), artwork.getHeight(), juce::Graphics::mediumResamplingQuality);

    const juce::Rectangle<int> band (0, 2 * 130, artwork.getWidth(), 2 * 160);
    const double sharp = meanDifference (shot, artwork, band);
    EXPECT_LT (sharp, 1.0);
    // The check tells the two apart: a stretched picture is far from the artwork.
    EXPECT_GT (meanDifference (stretched, artwork, band), 4.0 * std::max (sharp, 0.5));
}

// WRITE, then a slot: the host hears that its project changed though no
// parameter did, and the slot is in the state it then saves; pressing the
// slot later brings its settings back.
TEST_F (EditorWindow, WritingASlotMarksTheProjectModified)
{
    HostedPlugin hosted;
    NonParameterChanges changes;
    hosted.instance().addListener (&changes);
    {
        PluginWindow w (hosted, 1.0f);
        ASSERT_TRUE (pumpUntil ([&] { return painted (w, 1.0f); }));
        w.press ({ layout::kFirstKeyCentreX + layout::kKeyPitch * 3, layout::kModeArea.getCentreY() });
        ASSERT_TRUE (pumpUntil ([&] { return w.value (ParamID::mode) == 3.0f; }));
        EXPECT_EQ (changes.count, 0) << "a parameter change is not a state change";

        w.press (layout::kWriteArea.getCentre());
        w.press (slotCentre (1));
        EXPECT_TRUE (pumpUntil ([&] { return changes.count > 0; })) << "the host never heard of the written slot";
        const auto slot = savedSlot (hosted.instance(), 1);
        ASSERT_TRUE (slot.isValid());
        EXPECT_TRUE ((bool) slot.getProperty ("filled"));
        EXPECT_EQ ((int) slot.getProperty ("mode"), 3);

        w.press ({ layout::kFirstKeyCentreX, layout::kModeArea.getCentreY() });
        ASSERT_TRUE (pumpUntil ([&] { return w.value (ParamID::mode) == 0.0f; }));
        w.press (slotCentre (1));
        EXPECT_TRUE (pumpUntil ([&] { return w.value (ParamID::mode) == 3.0f; })) << "recall";
    }
    hosted.instance().removeListener (&changes);
}

INSTANTIATE_TEST_SUITE_P (HostScales, EditorWindowAtScale, ::testing::Values (1.0f, 1.25f, 1.5f, 2.0f),
                          [] (const auto& info) { return "x" + std::to_string (juce::roundToInt (info.param * 100)); });
