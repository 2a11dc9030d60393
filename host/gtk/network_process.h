#pragma once

#include <functional>

namespace host::gtk {

// The engine tells nobody when its network process ends (killed, crashed): the downloads it ran
// just stop. Watches the program's network process, found among the program's descendants, and
// calls ended once when it is gone. A process started afterwards is watched by calling this
// again; calling it while one is watched changes nothing but the callback.
void WatchNetworkProcess(std::function<void()> ended);

}  // namespace host::gtk
