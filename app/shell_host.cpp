/*
 * The base host answers the channel selection with an emptied list.
 */
#include "app/shell_host.h"

#include "model/channel_list.h"

namespace tvr::app {

void CShellHost::GetChannelSelection(CTVRChannelList& list) { list.Clear(); }

}  // namespace tvr::app
