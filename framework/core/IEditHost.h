#pragma once

/** What the format layer does with the edits made in the plug-in's editor: it tells its host
    where a gesture (a drag, a click, a typed value) begins and ends, and forwards the values the
    plug-in reported in between. Every call arrives on the user-interface thread with no lock of
    the plug-in held, so an implementation may call into its host, which may call back. */
class IEditHost
{
public:
    /** A gesture on parameter `paramIdx` begins; values reported before it are forwarded first. */
    virtual void BeginEdit(int paramIdx) = 0;

    /** Forwards the values the plug-in reported since the last forward. */
    virtual void ForwardReports() = 0;

    /** The gesture on `paramIdx` ends; values reported during it are forwarded first. */
    virtual void EndEdit(int paramIdx) = 0;

protected:
    ~IEditHost() = default;
};
