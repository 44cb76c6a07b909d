/*
 * Builds the 640 by 480 editor at 60 frames per second. It loads the background and control
 * bitmaps, then attaches knobs, switches, faders and captions bound to parameters. It adds two
 * meter and two clip indicators that are driven by feeds rather than by parameters. When groups
 * are unavailable it adds a notice beneath the group caption.
 */
#include "plugin/EditorLayout.h"

#include "platform/Platform.h"
#include "plugin/Identity.h"

namespace
{

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerSecond = 60;

// Text is one step larger on Windows, where the same point size renders smaller.
int TextSize()
{
    return ActivePlatform() == Platform::Windows ? 14 : 12;
}

} // namespace

IGraphics* BuildEditor(IPlugBase* plug, bool groupsAvailable)
{
    // Allocated with new and handed to the caller, with every control attached to it.
    IGraphics* g = new IGraphics(plug, kWidth, kHeight, kFramesPerSecond);

    g->AttachBackground(100, "resources/img/bkg.png");
    const IBitmap knob = g->LoadIBitmap(101, "resources/img/knob.png", 73);
    const IBitmap clipLed = g->LoadIBitmap(102, "resources/img/clipled.png", 20);
    const IBitmap onOff = g->LoadIBitmap(103, "resources/img/onoffbtn.png", 2);
    const IBitmap slider = g->LoadIBitmap(104, "resources/img/slider.png", 1);
    const IBitmap vuMeter = g->LoadIBitmap(105, "resources/img/vumeter.png", 100);
    const IBitmap linkSwitch = g->LoadIBitmap(106, "resources/img/switch.png", 2);

    // Both text styles take their size from TextSize and differ only in colour.
    IText valueText;
    valueText.size = TextSize();
    valueText.color = IColor{128, 255, 255, 255};
    IText captionText;
    captionText.size = TextSize();
    captionText.color = IColor{255, 255, 177, 32};

    g->AttachControl(new IKnobMultiControlText(plug, IRECT{262, 223, 382, 343}, kGain, knob, valueText, true, -20));
    g->AttachControl(new ISwitchControl(plug, 440, 215, kAutoGain, onOff));
    g->AttachControl(new ICaptionControl(plug, IRECT{547, 274, 597, 298}, kAutoGainLevel, captionText, true));
    g->AttachControl(new ISwitchControl(plug, 440, 332, kSaturation, onOff));
    g->AttachControl(new ISwitchControl(plug, 440, 392, kHiss, onOff));
    g->AttachControl(new ISwitchControl(plug, 574, 312, kAutoGainLink, linkSwitch));
    g->AttachControl(new ICaptionControl(plug, IRECT{28, 244, 201, 268}, kStageType, captionText, false));
    g->AttachControl(new ICaptionControl(plug, IRECT{28, 318, 201, 342}, kGroup, captionText, false));
    g->AttachControl(new IFaderControl(plug, 25, 388, 119, kAge, slider));
    // Age and Headroom each get a fader and a caption bound to the same parameter, so either one
    // edits it.
    g->AttachControl(new ICaptionControl(plug, IRECT{157, 390, 202, 414}, kAge, captionText, true));
    g->AttachControl(new IFaderControl(plug, 235, 388, 119, kHeadroom, slider));
    g->AttachControl(new ICaptionControl(plug, IRECT{367, 390, 412, 414}, kHeadroom, captionText, true));
    // AttachControl returns an index that GetControl takes back below; index 0 is the left meter
    // at x 16 and index 1 the right at x 323.
    const int meterControls[2] = {g->AttachControl(new IBitmapControl(plug, 16, 22, vuMeter)),
                                  g->AttachControl(new IBitmapControl(plug, 323, 22, vuMeter))};
    const int clipControls[2] = {g->AttachControl(new IBitmapControl(plug, 44, 134, clipLed)),
                                 g->AttachControl(new IBitmapControl(plug, 351, 134, clipLed))};
    // The audio thread hands the meter and clip values over through the feed, never to controls.
    for (int channel = 0; channel < 2; ++channel)
    {
        // The channel index selects matching entries of kMeterFeed and kClipFeed, so the left
        // meter and LED read channel 0.
        g->GetControl(meterControls[channel])->BindFeed(kMeterFeed[channel]);
        g->GetControl(clipControls[channel])->BindFeed(kClipFeed[channel]);
    }
    g->AttachControl(new ITextControl(plug, IRECT{53, 452, 147, 464}, valueText, plug->GetEffectVersionString().c_str()));
    if (!groupsAvailable)
    {
        // The Group parameter then changes only this instance: say so where the group is chosen.
        IText notice = valueText;
        // Copies valueText, so the notice keeps its size and changes only its colour.
        notice.color = IColor{255, 255, 96, 64};
        // The rectangle starts at y 346, just below the group caption that ends at y 342.
        g->AttachControl(new ITextControl(plug, IRECT{28, 346, 201, 362}, notice, kGroupsUnavailableText));
    }
    return g;
}
