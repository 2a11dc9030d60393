#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// The engine asks for the user's certificate (a server that signs people in by certificate) or
// for a token's PIN: the program answers with its own questions, which do not hold up the
// program. A certificate chosen for a server is kept for its origin in the website data folder
// and given without asking from then on, until a sign-in with it fails; the administrator's
// choice beside the address file wins over the user's. Returns TRUE: the request is handled.
gboolean AnswerClientCertificateRequest(WebKitWebView* view, WebKitAuthenticationRequest* request);

// The navigation under way in the view failed after the server asked for a certificate: the
// user's kept choice that was given for it is forgotten, and the next request asks again.
// Whether a certificate was given for it (the server refused it) or none (none was found).
bool ForgetFailedClientCertificate(WebKitWebView* view);

// Whether the user declined the smart card's PIN question since the last call: the engine then
// ends the load as if it had been stopped.
bool TakeDeclinedPin(WebKitWebView* view);

}  // namespace host::gtk
