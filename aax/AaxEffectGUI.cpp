/*
 * Connects the host's editor object to an IPlugAAX instance and forwards view creation, size
 * queries and timer ticks to that instance's graphics. Initialize must come first. Ticks reach the
 * graphics only between CreateViewContainer and DeleteViewContainer.
 */
#include "aax/AaxEffectGUI.h"

#include "aax/IPlugAAX.h"
#include "framework/editor/IGraphics.h"

AAX_Result AAX_CEffectGUI_IPLUG::Initialize(AAX_CEffectParameters* effectParameters)
{
    // Any other parameters object leaves effect null, so later calls report a null object or do
    // nothing.
    effect = dynamic_cast<IPlugAAX*>(effectParameters);
    return effect != nullptr ? kAaxSuccess : kAaxErrorNullObject;
}

IGraphics* AAX_CEffectGUI_IPLUG::Graphics() const
{
    return effect != nullptr ? GetGraphics(effect->Plug()) : nullptr;
}

AAX_Result AAX_CEffectGUI_IPLUG::CreateViewContainer(void* view)
{
    IGraphics* graphics = Graphics();
    if (graphics == nullptr || view == nullptr)
    {
        return kAaxErrorNullObject;
    }
    hostView = view;
    // The host's view starts empty: everything is drawn on the first timer tick.
    graphics->SetAllControlsDirty();
    return kAaxSuccess;
}

AAX_Result AAX_CEffectGUI_IPLUG::DeleteViewContainer()
{
    // Clearing the view makes IsViewOpen false, which stops TimerWakeup from ticking the graphics.
    hostView = nullptr;
    return kAaxSuccess;
}

AAX_Result AAX_CEffectGUI_IPLUG::GetViewSize(int32_t* width, int32_t* height) const
{
    const IGraphics* graphics = Graphics();
    if (graphics == nullptr || width == nullptr || height == nullptr)
    {
        return kAaxErrorNullObject;
    }
    *width = graphics->Width();
    *height = graphics->Height();
    return kAaxSuccess;
}

AAX_Result AAX_CEffectGUI_IPLUG::TimerWakeup()
{
    if (IGraphics* graphics = Graphics(); graphics != nullptr && IsViewOpen())
    {
        graphics->OnTimerTick();
    }
    return kAaxSuccess;
}
