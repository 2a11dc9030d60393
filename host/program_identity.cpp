#include "host/program_identity.h"

#include <cstdint>
#include <cstdio>

namespace host {

namespace {

// FNV-1a: stable across builds and machines, so a folder keeps its website data for good.
std::uint64_t PathHash(std::string_view path) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

ProgramIdentity IdentityOf(std::string_view programFolder, std::string_view installedFolder) {
    if (programFolder == installedFolder) return {std::string(kApplicationId), "rozidarude"};
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(PathHash(programFolder)));
    // An element of an application id must not start with a digit, hence the letter.
    return {std::string(kApplicationId) + ".f" + hex, std::string("rozidarude-") + hex};
}

}  // namespace host
