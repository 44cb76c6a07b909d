#pragma once

#include "aax/AaxInterfaces.h"

class IGraphics;
class IPlugAAX;

/** The framework's editor object for AAX hosts: shows the instance's editor in the host's view
    container and drives its redraw timer from the host's timer. The editor's open hook is never
    called on this side; group values come in through the idle tick alone. User-interface thread. */
class AAX_CEffectGUI_IPLUG : public AAX_IEffectGUI
{
public:
    /** kAaxErrorNullObject unless `effectParameters` is an instance made by the framework. */
    AAX_Result Initialize(AAX_CEffectParameters* effectParameters) override;
    /** kAaxErrorNullObject without a connected instance with an editor, or without a view. */
    AAX_Result CreateViewContainer(void* hostView) override;
    AAX_Result DeleteViewContainer() override;
    /** The editor's size; kAaxErrorNullObject before Initialize. */
    AAX_Result GetViewSize(int32_t* width, int32_t* height) const override;
    /** One tick of the editor's redraw timer while the view is open. */
    AAX_Result TimerWakeup() override;

    bool IsViewOpen() const { return hostView != nullptr; }

private:
    IGraphics* Graphics() const;

    IPlugAAX* effect = nullptr;
    void* hostView = nullptr;
};
