#pragma once

#include "framework/editor/IGraphics.h"

class IPlugBase;

/** Editor feed slots of the level meters and the clip indicators, left then right. */
constexpr int kMeterFeed[2] = {0, 1};
constexpr int kClipFeed[2] = {2, 3};

/** Creates the 640 x 480 editor with its background, images, text styles and seventeen controls,
    in attachment order, and an eighteenth, a notice under the Group caption, when the instance runs
    without groups. The meters and clip indicators show the feed slots above. The caller hands the
    editor to the framework. */
IGraphics* BuildEditor(IPlugBase* plug, bool groupsAvailable);

/** What the editor shows under the Group caption when the instance could not join the groups. */
constexpr const char* kGroupsUnavailableText = "Groups unavailable";
