#pragma once

#include "framework/IGraphics.h"

class IPlugBase;

/** The editor as the constructor builds it, with the indices of the controls the audio thread
    writes. */
struct EditorLayout
{
    IGraphics* graphics = nullptr;
    int meterControls[2] = {0, 0};
    int clipControls[2] = {0, 0};
};

/** Creates the 640 x 480 editor with its background, images, text styles and seventeen controls,
    in attachment order. The caller hands `graphics` to the framework. */
EditorLayout BuildEditor(IPlugBase* plug);
