// Lets the Qt event loop deliver posted window messages (platform/window.h): after each PostMessage, from
// whatever thread, a dispatch is scheduled on the thread of the application object.
#pragma once

namespace tvr::platform {

// Call once the QCoreApplication (or QApplication) exists; further calls do nothing. The pump removes
// itself when the application object is destroyed; messages posted after that wait in the queue.
void InstallMessagePump();
// Stops scheduling dispatches (queued messages stay queued).
void RemoveMessagePump();

}  // namespace tvr::platform
