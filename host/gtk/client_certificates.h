#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "host/gtk/lifetime.h"

namespace host::gtk {

// The engine asks a view for the user's certificate (a server that signs people in by
// certificate) or for a token's PIN: the program answers with its own questions, which do not
// hold up the program. A certificate chosen for a server is kept for its origin in the website
// data folder and given without asking from then on, until a sign-in with it fails; the
// administrator's choice beside the address file wins over the user's.
class ClientCertificates {
public:
    // Told true as one of its questions shows and false as it goes: the user is being waited for.
    ClientCertificates(WebKitWebView* view, std::function<void(bool shown)> questionShown);
    ~ClientCertificates();
    ClientCertificates(const ClientCertificates&) = delete;
    ClientCertificates& operator=(const ClientCertificates&) = delete;

    // Returns TRUE: the request is handled.
    gboolean answer(WebKitAuthenticationRequest* request);

    // The navigation under way failed after the server asked for a certificate: the user's kept
    // choice that was given for it is forgotten, and the next request asks again. Whether a
    // certificate was given for it (the server refused it) or none (none was found).
    bool forgetFailed();

    // Whether the user declined the smart card's PIN question since the last call: the engine then
    // ends the load as if it had been stopped.
    bool takeDeclinedPin();

private:
    // What the engine was given for the navigation under way.
    struct Given {
        std::string origin;
        std::string uri;
        // The user's kept choice, not the administrator's: only that one is forgotten on failure.
        bool kept = false;
    };

    bool give(WebKitAuthenticationRequest* request, Given given);

    WebKitWebView* view_;
    std::function<void(bool shown)> questionShown_;
    std::optional<Given> given_;
    // The user declined the PIN question, until the load's end hears of it.
    bool pinDeclined_ = false;
    // Tells the listing of the certificates and the open questions, which answer later, whether
    // this object still exists.
    Lifetime lifetime_;
};

}  // namespace host::gtk
