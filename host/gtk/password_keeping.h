#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// The engine keeps the passwords its sign-in prompt remembers in the desktop's keyring (the
// Secret Service on the session bus). Where none runs, its "Remember password" silently does
// nothing and the user is asked again at every start; there the prompt does not offer it, and
// stderr says so once a run.
void OfferToRememberOnlyWithKeyring(WebKitAuthenticationRequest* request);

}  // namespace host::gtk
