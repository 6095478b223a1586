/*
 * Tests where settings files are read from and written to. The file beside the executable is used
 * when it can be written; otherwise writes go to the user's config folder, and reads take each key
 * from the user's file before the shared one. Each test gets a fresh temporary root holding a
 * "bin" folder, registered as the executable's directory, and a home folder. HOME points at that
 * home and XDG_CONFIG_HOME is unset, and ScopedEnv puts both back afterwards. A package install is
 * imitated by taking write bits off "bin", so TearDown must add owner rights back before the tree
 * can be removed.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "settings/IniFile.h"
#include "settings/SettingsLocation.h"

namespace fs = std::filesystem;

namespace dorvak {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before set() runs, because a later setenv may
        // invalidate the pointer getenv returned. An unset variable leaves old_ empty.
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // An empty old_ unsets the variable again rather than leaving it set to an empty string.
    ~ScopedEnv() { set(old_); }

private:
    void set(const std::optional<std::string>& value) {
        // Keeping "absent" apart from "empty" lets the tests cover both: an empty optional unsets
        // the variable, while an empty string sets it to "".
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

// A program folder ("bin") and a home with its config folder, in a fresh
// temporary folder; the program's folder stands in for the executable's.
class SettingsLocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern lives in a
        // writable std::string.
        std::string pattern = (fs::temp_directory_path() / "dorvak-location-XXXXXX").string();
        // On failure mkdtemp returns null, and ASSERT_NE ends SetUp before any folder is used.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directories(bin());
        // The .config folder exists in advance, so a user file can be created under it without
        // making the home folder first.
        fs::create_directories(home() / ".config");
        // Registering "bin" as the executable's folder makes every settings call in the tests
        // resolve the shared file there.
        SetExecutableDirectoryForTesting(bin().string());
        home_.emplace("HOME", home().string());
        // Unset by default so the user file falls back to HOME/.config; tests that want it set
        // make their own ScopedEnv.
        xdg_.emplace("XDG_CONFIG_HOME", std::nullopt);
    }
    void TearDown() override {
        // Undone first, so no later test inherits a folder that is about to be deleted.
        SetExecutableDirectoryForTesting("");
        // The variables are restored in the reverse order of SetUp.
        xdg_.reset();
        home_.reset();
        // Some tests leave "bin" or ".config" without write bits, and remove_all could not delete
        // entries inside them. Adding owner_all back to each folder first avoids that. Links are
        // skipped because permissions would follow them to their target.
        for (const auto& e : fs::recursive_directory_iterator(root_))
            if (e.is_directory() && !e.is_symlink())
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }

    fs::path bin() const { return root_ / "bin"; }
    fs::path home() const { return root_ / "home"; }
    // The user file's default place when XDG_CONFIG_HOME is unset: the program's folder under
    // HOME/.config.
    fs::path userFile() const { return home() / ".config" / "Dorvak" / "Set.ini"; }

    // The file is written in binary and truncated, so a test controls the exact bytes, \r\n
    // included.
    static void write(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    // The file is read whole in binary, so comparisons see the exact line endings the code wrote.
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The program's folder as a package installs it: nobody may write it.
    void installReadOnly() const {
        // This replaces the folder's mode outright with r-x for everyone. No file can be created
        // or replaced in it, while the file inside keeps its own bits.
        fs::permissions(bin(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }

    fs::path root_;
    // Held in optionals so SetUp can build them once HOME is known and TearDown can drop them in a
    // chosen order.
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> xdg_;
};

TEST_F(SettingsLocationTest, AProgramInAWritableFolderKeepsItsSettingsBesideIt) {
    write(bin() / "Set.ini", "[Postavke]\nRabat=10\nPDV=25\n");
    write(userFile(), "[Postavke]\nRabat=99\nPDV=99\n");

    // "10" and not "99": with a writable folder the user's file is ignored even when it exists.
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "10");
    WriteIniValue("Postavke", "Rabat", "12,5", "Set.ini");
    // The value is replaced in place, and the PDV line and the key order survive.
    EXPECT_EQ(read(bin() / "Set.ini"), "[Postavke]\nRabat=12,5\nPDV=25\n");
    EXPECT_EQ(read(userFile()), "[Postavke]\nRabat=99\nPDV=99\n");

    // Nor does the first write of a fresh copy touch the user's folder.
    fs::remove(bin() / "Set.ini");
    // The user's program folder is removed so the check below can prove the next write does not
    // recreate it.
    fs::remove_all(home() / ".config" / "Dorvak");
    WriteIniValue("Postavke", "Rabat", "5", "Set.ini");
    // Writing to a missing file creates it holding just the section and the written key.
    EXPECT_EQ(read(bin() / "Set.ini"), "[Postavke]\nRabat=5\n");
    EXPECT_FALSE(fs::exists(home() / ".config" / "Dorvak"));
}

TEST_F(SettingsLocationTest, AnInstalledProgramReadsTheUsersFileOverTheSharedOneKeyByKey) {
    write(bin() / "Set.ini", "[Postavke]\nwww=http://trgovina.hr\nRabat=10\nPDV=25\n");
    // With the folder read-only, the user's file becomes the place for this program's settings.
    installReadOnly();
    // No user file yet: everything comes from beside the executable.
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "10");

    // A lowercase "rabat" still overrides "Rabat", so key matching ignores case.
    write(userFile(), "[Postavke]\nrabat=12,5\n");
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "12,5");
    // Keys the user's file lacks still come from the shared file.
    EXPECT_EQ(ReadIniValue("Postavke", "PDV", "Set.ini"), "25");
    EXPECT_EQ(ReadIniValue("Postavke", "www", "Set.ini"), "http://trgovina.hr");
    // A key found in neither file reads as an empty string.
    EXPECT_EQ(ReadIniValue("Postavke", "Nema", "Set.ini"), "");
    // A key the user's file holds is the user's, even empty: no link for them.
    write(userFile(), "[Postavke]\nrabat=12,5\nwww=\n");
    // The user's empty value wins over the shared file's non-empty one.
    EXPECT_EQ(ReadIniValue("Postavke", "www", "Set.ini"), "");
}

TEST_F(SettingsLocationTest, AnInstalledProgramWritesTheDiscountIntoTheUsersOwnFolder) {
    // The shared file uses \r\n line ends, while the user file below is written with \n only.
    const std::string shared = "[Postavke]\r\nRabat=10\r\nPDV=25\r\n";
    write(bin() / "Set.ini", shared);
    installReadOnly();
    const fs::path config = root_ / "xdg";
    // An absolute XDG_CONFIG_HOME wins over HOME, so the user file lands under root_/xdg.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.string());

    WriteIniValue("Postavke", "Rabat", "12,5", "Set.ini");
    const fs::path file = config / "Dorvak" / "Set.ini";
    // The new user file holds only the written key; the shared file is not copied into it.
    EXPECT_EQ(read(file), "[Postavke]\nRabat=12,5\n");
    // The folder created for the user file gets owner rights only, 0700.
    EXPECT_EQ(fs::status(file.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(read(bin() / "Set.ini"), shared);
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "12,5");
    EXPECT_EQ(ReadIniValue("Postavke", "PDV", "Set.ini"), "25");

    // A Set.ini that is read-only in a writable folder counts the same.
    fs::permissions(bin(), fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(bin() / "Set.ini", fs::perms::owner_read | fs::perms::others_read);
    WriteIniValue("Postavke", "Rabat", "7", "Set.ini");
    // Because the shared file cannot be written, the write goes to the user's file again and
    // replaces 12,5 with 7.
    EXPECT_EQ(read(file), "[Postavke]\nRabat=7\n");
}

TEST_F(SettingsLocationTest, AWriteNeitherPlaceAllowsIsRefusedNamingTheUsersFile) {
    write(bin() / "Set.ini", "[Postavke]\nRabat=10\n");
    installReadOnly();
    // .config without write bits blocks creating the program's folder under it, so neither place
    // can take the write.
    fs::permissions(home() / ".config", fs::perms::owner_read | fs::perms::owner_exec);
    try {
        WriteIniValue("Postavke", "Rabat", "12,5", "Set.ini");
        ADD_FAILURE() << "the write was not refused";
    } catch (const IniWriteError& e) {
        // The error names the user's file, the place the write was tried last.
        EXPECT_EQ(e.path(), userFile().string());
    }
    // A refused write leaves both the shared file and the merged reads unchanged.
    EXPECT_EQ(read(bin() / "Set.ini"), "[Postavke]\nRabat=10\n");
    EXPECT_EQ(ReadIniValue("Postavke", "Rabat", "Set.ini"), "10");
}

TEST_F(SettingsLocationTest, DecidesWhetherTheFileBesideTheExecutableCanBeWritten) {
    // ro is 0444, and rw adds the owner's write bit only: 0644.
    const auto ro = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const auto rw = ro | fs::perms::owner_write;
    struct Case {
        const char* what;
        bool besideFile;
        fs::perms fileMode;
        bool folderWritable;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"no file, writable folder", false, rw, true, true},
        {"writable file, writable folder", true, rw, true, true},
        {"file without write bits", true, ro, true, false},
        {"writable file in a read-only folder", true, rw, false, false},
        {"no file, read-only folder", false, rw, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a writable folder with no Set.ini, because the previous case may
        // have left the folder read-only. remove_all also clears a leftover folder of that name.
        fs::permissions(bin(), fs::perms::owner_all);
        fs::remove_all(bin() / "Set.ini");
        if (c.besideFile) {
            write(bin() / "Set.ini", "[Postavke]\n");
            fs::permissions(bin() / "Set.ini", c.fileMode);
        }
        // The folder is made read-only after the file is written, since the file cannot be created
        // afterwards.
        if (!c.folderWritable) installReadOnly();
        EXPECT_EQ(CanWriteBesideExecutable("Set.ini"), c.expected) << c.what;
    }

    // Something else by that name is no file to write.
    fs::permissions(bin(), fs::perms::owner_all);
    fs::remove_all(bin() / "Set.ini");
    fs::create_directory(bin() / "Set.ini");
    // A folder named Set.ini counts as not writable even though its parent folder is writable.
    EXPECT_FALSE(CanWriteBesideExecutable("Set.ini")) << "a folder named Set.ini";

    // A link is judged by the file it leads to, which is what gets written.
    fs::remove(bin() / "Set.ini");
    write(root_ / "shop" / "Set.ini", "[Postavke]\n");
    fs::create_symlink(root_ / "shop" / "Set.ini", bin() / "Set.ini");
    // "bin" is read-only here, yet the answer is true, because the link's target sits in the
    // writable "shop" folder.
    installReadOnly();
    EXPECT_TRUE(CanWriteBesideExecutable("Set.ini")) << "a link to a file in a writable folder";
}

TEST_F(SettingsLocationTest, FindsTheUsersFolderAsTheBaseDirectoryRulesSay) {
    struct Case {
        const char* what;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // A trailing slash is not doubled, and an empty or relative XDG_CONFIG_HOME falls back to
    // HOME/.config.
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME", "/srv/cfg", "/home/ana", "/srv/cfg/Dorvak/Set.ini"},
        {"XDG_CONFIG_HOME with a trailing slash", "/srv/cfg/", "/home/ana",
         "/srv/cfg/Dorvak/Set.ini"},
        {"empty XDG_CONFIG_HOME", "", "/home/ana", "/home/ana/.config/Dorvak/Set.ini"},
        {"relative XDG_CONFIG_HOME is ignored", "cfg", "/home/ana",
         "/home/ana/.config/Dorvak/Set.ini"},
        {"no XDG_CONFIG_HOME", std::nullopt, "/home/ana", "/home/ana/.config/Dorvak/Set.ini"},
    };
    for (const Case& c : cases) {
        // Both variables are set per case and restored at the end of each loop pass, home first,
        // then xdg.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserSettingsFilePath("Set.ini"), c.expected) << c.what;
    }

    // Without HOME, the account's own home folder.
    ScopedEnv home("HOME", std::nullopt);
    const std::string path = UserSettingsFilePath("Set.ini");
    // Either an empty path, when no home can be found, or an absolute one ending in the usual
    // config subpath.
    EXPECT_TRUE(path.empty() || (path.front() == '/' && path.ends_with("/.config/Dorvak/Set.ini")))
        << path;
}

}  // namespace
}  // namespace dorvak
