#pragma once

class QCoreApplication;

namespace sleevebox {

// Names the application so QSettings and the desktop see the same identity.
void configureApplicationIdentity(QCoreApplication &app);

} // namespace sleevebox
