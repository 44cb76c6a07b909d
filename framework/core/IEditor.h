#pragma once

/** What the plug-in core and the plug-in's change hook ask of an attached editor. The editor
    toolkit's IGraphics implements it. A call may come from any thread the change hook runs on, the
    audio thread included: implementations only store into atomics and never block. */
class IEditor
{
public:
    virtual ~IEditor() = default;

    /** Shows `value` on every control bound to `paramIdx`; a plain value is normalised first. */
    virtual void SetParameterFromPlug(int paramIdx, double value, bool normalized) = 0;

    /** Greys out (or restores) every control bound to `paramIdx`. */
    virtual void GrayOutControl(int paramIdx, bool gray) = 0;

    /** Marks every control for redraw. */
    virtual void SetAllControlsDirty() = 0;
};
