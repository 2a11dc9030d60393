#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace host {

// Who started a main-frame navigation, as far as where it goes is concerned.
enum class NavigationStart {
    Program,    // the program's own Navigate
    User,       // a link clicked or chosen from the keyboard, a form sent, a click's script
    NewWindow,  // a link with a target, window.open
    Page,       // a script or a refresh without the user
    Redirect,   // the server's answer sent the navigation on
};

// What a form sends along: a browser handed the address alone would lose it.
// (Not "None": X11's headers define that name as a macro.)
enum class RequestBody { Empty, Sent };

// Where a navigation goes: into the view, to the desktop's program for the address (the
// default browser, the mail program, ...), or nowhere at all.
enum class LinkDestination { Inside, Desktop, Nowhere };

// An address's origin ("scheme://host[:port]"), spelled the way the comparison needs: the
// engine's spelling in the program, a simple one on the headless host.
using OriginSpelling = std::function<std::string(std::string_view address)>;

// The scheme in lower case, or empty for an address without one.
std::string SchemeOf(std::string_view address);

// The inside/outside rule. The server's origin and the administrator's extra origins are
// inside; a navigation the user starts to any other web origin goes to the desktop, as does
// every address of a scheme the engine cannot load. Redirects and what pages do by themselves
// stay inside, so sign-in providers that pass through another site keep working. Local files
// go nowhere: the server's pages have no business with them, and a file dropped on a page
// that does not take it must not replace the page.
LinkDestination WhereLinkGoes(std::string_view address, NavigationStart start, RequestBody body,
                              const std::set<std::string, std::less<>>& insideOrigins,
                              const OriginSpelling& originOf);

// The headless host's spelling: scheme and host in ASCII lower case, any user name dropped,
// the scheme's default port left out, "null" for an address without a host. The engine also
// turns international host names into their ASCII form; this does not.
std::string SimpleOrigin(std::string_view address);

}  // namespace host
