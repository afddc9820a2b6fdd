#pragma once

class QCoreApplication;

namespace sleevebox {

class InstanceLock;

// Names the application so QSettings and the desktop see the same identity.
void configureApplicationIdentity(QCoreApplication &app);

// Takes the support folder's lock for this process. Another process holding
// it refuses this one with a message (on standard error and in a window); a
// lock that cannot be taken at all is reported and the process goes on.
bool admitThisProcess(InstanceLock &lock);

} // namespace sleevebox
