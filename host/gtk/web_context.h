#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace host::gtk {

// The engine's context for every view of the program: website data (cookies, local storage,
// IndexedDB, the HTTP cache) kept across runs under the user's data and cache folders,
// certificate errors refused, downloads saved where the user chooses, web content in the
// engine's sandbox where the system allows it. dataFolderName is the folder's name under the
// user's data and cache folders.
// When the data or cache folder cannot be used, website data is kept in memory and
// websiteDataProblem says which folder and why.
WebKitWebContext* CreateWebContext(const std::string& dataFolderName,
                                   std::optional<std::string>& websiteDataProblem);

// The folder that keeps the context's website data, or empty when it is kept in memory.
std::string WebsiteDataFolder(WebKitWebContext* context);

}  // namespace host::gtk
