#pragma once

#include <gio/gio.h>

#include <string>

namespace host::gtk {

// The engine's network process reads which sites get the user's Kerberos ticket from its
// environment once, when it starts (the first page the program loads). The program sets it for
// the sites it is given unless the administrator set it before the program started; their value
// is kept as it is. Only the first call sets it (the engine starts after it); a different list
// later is told on stderr as taking effect at the next start.
void SetNegotiateSites(const std::string& sites);

// Programs started for the user (the desktop's browser for a link) get the environment the
// program was started with, not the sites the program chose for its own pages.
void KeepOwnNegotiateSites(GAppLaunchContext* launch);

}  // namespace host::gtk
