#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace host::gtk {

// The network library (the engine's and the program's alike) replaces the bytes of a header that
// are not UTF-8, so a file name an older server sends in ISO-8859-1 arrives as "M\uFFFDrz". This
// asks the server for the address's response head once more (HEAD, with the cookies the view
// sends), reads the name's bytes off the wire and calls found with it decoded, unless the server
// names no file that way or cannot be asked.
void AskServerFileName(WebKitWebContext* context, const std::string& uri,
                       std::function<void(std::string)> found);

}  // namespace host::gtk
