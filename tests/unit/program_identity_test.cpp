#include "host/program_identity.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

using host::IdentityOf;

namespace {

constexpr const char* kInstalled = "/usr/lib/rozidarude";

// The installed program keeps the names its desktop entry and existing website data use.
TEST(ProgramIdentity, InstalledProgramKeepsItsNames) {
    const auto identity = IdentityOf(kInstalled, kInstalled);
    EXPECT_EQ(identity.applicationId, "org.rozidarude.Launcher");
    EXPECT_EQ(identity.dataFolderName, "rozidarude");
}

// Every folder gets a valid D-Bus application id, and no two of these folders share an id or a
// data folder, the installed one included; the same folder always gets the same names.
TEST(ProgramIdentity, EveryFolderIsAProgramOfItsOwn) {
    const char* folders[] = {kInstalled,
                             "/usr/lib/rozidarude/",
                             "/opt/tovel",
                             "/opt/tovel-test",
                             "/home/ana/Tovel Lokal",
                             "/home/ana/t\xc3\xb6vel",
                             "/",
                             "/usr/local/lib/rozidarude"};
    std::set<std::string> ids, dataFolders;
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const auto identity = IdentityOf(folder, kInstalled);
        EXPECT_TRUE(g_application_id_is_valid(identity.applicationId.c_str())) << identity.applicationId;
        EXPECT_EQ(identity.dataFolderName.find('/'), std::string::npos);
        EXPECT_EQ(IdentityOf(folder, kInstalled).applicationId, identity.applicationId);
        ids.insert(identity.applicationId);
        dataFolders.insert(identity.dataFolderName);
    }
    EXPECT_EQ(ids.size(), std::size(folders));
    EXPECT_EQ(dataFolders.size(), std::size(folders));
}

}  // namespace
