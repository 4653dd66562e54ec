#include "core/title_record.h"

// The operations of the title records that read and write the registry. They answer "not
// installed" until the registry layer is in place.

DualString AppBase::userDataDir() const { return DualString(u""); }
bool AppBase::registerInstall(const DualString&, const DualString&) { return false; }
bool AppBase::unregisterInstall() { return true; }

bool KometApp::isRegistered() const { return false; }
DualString KometApp::programPath() const { return DualString(u""); }
DualString KometApp::userDataDir() const { return DualString(u""); }

bool NebraApp::isRegistered() const { return false; }
DualString NebraApp::programPath() const { return DualString(u""); }

bool RaptoApp::isRegistered() const { return false; }
DualString RaptoApp::programPath() const { return DualString(u""); }
