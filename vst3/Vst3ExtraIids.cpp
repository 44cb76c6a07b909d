// Identifiers of the editor-view interfaces, which the SDK's own identifier sources leave out.

#include "pluginterfaces/gui/iplugview.h"

namespace Steinberg
{

DEF_CLASS_IID(IPlugView)
DEF_CLASS_IID(IPlugFrame)

#if SMTG_OS_LINUX
namespace Linux
{

DEF_CLASS_IID(IRunLoop)
DEF_CLASS_IID(ITimerHandler)
DEF_CLASS_IID(IEventHandler)

} // namespace Linux
#endif

} // namespace Steinberg
