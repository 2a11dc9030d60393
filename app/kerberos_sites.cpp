#include "app/kerberos_sites.h"

#include <algorithm>

#include "app/server_origin.h"

namespace app {

std::string NegotiateSites(const std::vector<std::string>& addresses) {
    std::vector<std::string> sites;
    for (const std::string& address : addresses) {
        const auto origin = OriginOf(address);
        if (!origin || (origin->scheme != "http" && origin->scheme != "https")) continue;
        // A comma would split the entry in two; the host parser lets none through, but the
        // value must stay a list of exactly these sites whatever the parser allows.
        if (origin->host.find(',') != std::string::npos) continue;
        std::string site = origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port);
        if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(std::move(site));
    }
    std::string value;
    for (const std::string& site : sites) {
        if (!value.empty()) value += ',';
        value += site;
    }
    return value;
}

}  // namespace app
