// The command line read at start-up: which folder a FOLDER or FILE argument
// names, and of several which are taken, Qt's options let through, --help
// and --version, and the one-line reasons a bad argument is refused, over a
// table of command lines run in a scratch folder.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace fs = std::filesystem;

namespace {

class CommandLineTest : public testing::Test {
protected:
    void SetUp() override {
        root = fs::path(testing::TempDir()) / ("command-line-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "updates");
        fs::create_directories(root / "-dashed");
        fs::create_directories(root / "elsewhere");
        std::ofstream(root / "updates" / "ZORVELANT_K7_DB_1.dfu") << "x";
        std::ofstream(root / "updates" / "notes.txt") << "x";
        std::ofstream(root / "elsewhere" / "ZORVELANT_K9_DB_1.dfu") << "x";
        previous = fs::current_path();
        fs::current_path(root);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::permissions(root / "updates", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // The pointers borrow the strings' storage, which lasts for the call. No program name is put
    // in front, so the first element is already an argument.
    static app::CommandLine Parse(const std::vector<std::string>& arguments) {
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments) {
            pointers.push_back(argument.c_str());
        }
        return app::parseCommandLine(pointers);
    }

    fs::path root;
    fs::path previous;
};

TEST_F(CommandLineTest, TheFolderToSearch) {
    struct Case {
        std::vector<std::string> arguments;
        const char* folder;  // in the scratch folder; null for the working folder
    };
    // An option's separate value must not be taken for the folder: in "-platform offscreen
    // updates" only the last word is one. "-style=fusion" carries its value itself and "-reverse"
    // has none, so nothing after them is swallowed.
    const std::vector<Case> cases{
        {{}, nullptr},
        {{"updates"}, "updates"},
        {{"updates/"}, "updates"},
        {{"./updates/../updates"}, "updates"},
        {{"updates/ZORVELANT_K7_DB_1.dfu"}, "updates"},
        {{"."}, ""},
        {{"--", "-dashed"}, "-dashed"},
        {{"-platform", "offscreen", "updates"}, "updates"},
        {{"updates", "-platform", "offscreen"}, "updates"},
        {{"--platform", "offscreen", "-style=fusion", "-reverse", "updates"}, "updates"},
        {{"-display", ":7", "-qwindowgeometry", "640x480", "updates/ZORVELANT_K7_DB_1.dfu"},
         "updates"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const app::CommandLine parsed = Parse(c.arguments);
        // The streamed text is evaluated only when the assertion fails; on a start request this
        // std::get would throw.
        ASSERT_TRUE(std::holds_alternative<app::StartRequest>(parsed))
            << std::get<app::CommandLineError>(parsed).text;
        const auto& request = std::get<app::StartRequest>(parsed);
        EXPECT_EQ(request.action, app::StartAction::Run);
        // An empty name stands for the scratch folder itself and is handled apart, because root /
        // "" would end in a separator and compare unequal to root.
        const fs::path expected = c.folder == nullptr ? fs::path()
                                  : *c.folder == '\0' ? root
                                                      : root / c.folder;
        // Paths compare element by element, so "updates/" and "./updates/../updates" must both
        // come back as exactly root / "updates".
        EXPECT_EQ(request.updateFolder, expected);
    }
}

// As a file manager hands over the files opened at once: the first names
// the folder; the files in it are kept, absolute, to be checked; those
// elsewhere are left out as given.
TEST_F(CommandLineTest, OfSeveralArgumentsTheFirstNamesTheFolder) {
    struct Case {
        std::vector<std::string> arguments;
        const char* folder;
        std::vector<std::string> opened;  // in the scratch folder
        std::vector<std::string> otherFolders;
    };
    const std::vector<Case> cases{
        {{"updates/ZORVELANT_K7_DB_1.dfu"}, "updates", {"updates/ZORVELANT_K7_DB_1.dfu"}, {}},
        {{"updates"}, "updates", {}, {}},
        {{"updates/ZORVELANT_K7_DB_1.dfu", "updates/notes.txt"},
         "updates",
         {"updates/ZORVELANT_K7_DB_1.dfu", "updates/notes.txt"},
         {}},
        {{"updates", "./updates/notes.txt"}, "updates", {"updates/notes.txt"}, {}},
        {{"updates/notes.txt", "elsewhere/ZORVELANT_K9_DB_1.dfu", "elsewhere", "updates"},
         "updates",
         {"updates/notes.txt"},
         {"elsewhere/ZORVELANT_K9_DB_1.dfu", "elsewhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " and " + std::to_string(c.arguments.size() - 1));
        const app::CommandLine parsed = Parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<app::StartRequest>(parsed))
            << std::get<app::CommandLineError>(parsed).text;
        const auto& request = std::get<app::StartRequest>(parsed);
        EXPECT_EQ(request.updateFolder, root / c.folder);
        std::vector<fs::path> opened;
        for (const std::string& file : c.opened) {
            opened.push_back(root / file);
        }
        EXPECT_EQ(request.openedFiles, opened);
        EXPECT_EQ(request.otherFolders, c.otherFolders);
    }
}

TEST_F(CommandLineTest, PlainUpdateOnlyWhenAskedFor) {
    struct Case {
        std::vector<std::string> arguments;
        bool plain;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{"updates"}, false},
        {{"--plain"}, true},
        {{"--plain", "updates"}, true},
        {{"updates", "--plain"}, true},
    };
    for (const Case& c : cases) {
        // back() needs an element, and the first case has none.
        SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
        const app::CommandLine parsed = Parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<app::StartRequest>(parsed));
        EXPECT_EQ(std::get<app::StartRequest>(parsed).plainUpdate, c.plain);
    }
    // After "--" it names a folder, and there is none of that name.
    EXPECT_TRUE(std::holds_alternative<app::CommandLineError>(Parse({"--", "--plain"})));
}

TEST_F(CommandLineTest, TheCommandLineFacesOptions) {
    const app::CommandLine parsed =
        Parse({"--cli", "--json", "--dry-run", "--device", "usb-bus1-port2-if0", "--wait", "30",
               "--model", "K7", "updates"});
    ASSERT_TRUE(std::holds_alternative<app::StartRequest>(parsed))
        << std::get<app::CommandLineError>(parsed).text;
    const auto& request = std::get<app::StartRequest>(parsed);
    EXPECT_TRUE(request.commandLineFace);
    EXPECT_TRUE(request.json);
    EXPECT_TRUE(request.dryRun);
    EXPECT_FALSE(request.list);
    EXPECT_FALSE(request.allDevices);
    EXPECT_EQ(request.devicePath, "usb-bus1-port2-if0");
    EXPECT_EQ(request.wait, std::chrono::seconds(30));
    EXPECT_EQ(request.model, "K7");
    EXPECT_EQ(request.updateFolder, root / "updates");

    const app::CommandLine defaults = Parse({"--cli", "--all-devices", "--list"});
    ASSERT_TRUE(std::holds_alternative<app::StartRequest>(defaults));
    const auto& plain = std::get<app::StartRequest>(defaults);
    EXPECT_TRUE(plain.allDevices);
    EXPECT_TRUE(plain.list);
    EXPECT_EQ(plain.wait, std::chrono::seconds(10));
    EXPECT_FALSE(plain.devicePath.has_value());
}

TEST_F(CommandLineTest, HelpAndVersion) {
    struct Case {
        std::vector<std::string> arguments;
        app::StartAction action;
    };
    const std::vector<Case> cases{
        {{"--help"}, app::StartAction::PrintHelp},
        {{"--version"}, app::StartAction::PrintVersion},
        {{"-platform", "xcb", "--version"}, app::StartAction::PrintVersion},
        // The argument is not looked at when only help is wanted.
        {{"--help", "no-such-folder"}, app::StartAction::PrintHelp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const app::CommandLine parsed = Parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<app::StartRequest>(parsed));
        EXPECT_EQ(std::get<app::StartRequest>(parsed).action, c.action);
    }
    const std::string help = app::helpText("tavik-smart-update");
    EXPECT_EQ(help.rfind("Usage: tavik-smart-update [OPTION] [FOLDER | FILE]...\n", 0), 0u) << help;
    EXPECT_NE(help.find("the first names the folder"), std::string::npos);
    EXPECT_NE(help.find("One window per session"), std::string::npos);
    EXPECT_NE(help.find("  --help"), std::string::npos);
    EXPECT_NE(help.find("  --version"), std::string::npos);
    EXPECT_NE(help.find("  --plain"), std::string::npos);
    for (const char* option : {"--cli", "--json", "--dry-run", "--list", "--all-devices",
                               "--device PATH", "--wait SECONDS", "--model MODEL"}) {
        EXPECT_NE(help.find(std::string("  ") + option), std::string::npos) << option;
    }
}

TEST_F(CommandLineTest, BadArgumentsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"no-such-folder"}, "'no-such-folder': no such file or folder"},
        {{"updates/missing.dfu"}, "'updates/missing.dfu': no such file or folder"},
        {{"/dev/null"}, "'/dev/null': neither a folder nor a regular file"},
        {{"--cli", "updates", "."}, "'.': too many arguments, give one FOLDER or FILE with --cli"},
        {{"updates", "missing.dfu"}, "'missing.dfu': no such file or folder"},
        {{"--bogus"}, "'--bogus': unknown option (--help lists the options)"},
        {{"-x", "updates"}, "'-x': unknown option (--help lists the options)"},
        {{"updates", "-platform"}, "'-platform': needs a value"},
        {{""}, "'': an empty name is neither a folder nor a file"},
        {{"updates/ZORVELANT_K7_DB_1.dfu/"},
         "'updates/ZORVELANT_K7_DB_1.dfu/': no such file or folder"},
        {{"--json"}, "'--json': only with --cli"},
        {{"--device", "USB-BUS1-PORT1-IF0"}, "'--device': only with --cli"},
        {{"--cli", "--wait"}, "'--wait': needs a SECONDS"},
        {{"--cli", "--wait", "soon"}, "'--wait soon': the value must be a number of seconds"},
        {{"--cli", "--wait", "86401"}, "'--wait 86401': the value must be a number of seconds"},
        {{"--cli", "--device", "X", "--all-devices"}, "'--device': not with --all-devices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const app::CommandLine parsed = Parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<app::CommandLineError>(parsed));
        const std::string& text = std::get<app::CommandLineError>(parsed).text;
        EXPECT_EQ(text.substr(0, c.error.size()), c.error);
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    }
}

// Root reads every file whatever its mode, so this is left to other users.
// Root reads a folder of mode 000 all the same, so as root the arguments are
// read in a child process that has given root up.
TEST_F(CommandLineTest, AFolderThatCannotBeReadIsRefused) {
    ::chmod((root / "updates").c_str(), 0);
    // Gives a bool instead of using test assertions, since a failure recorded in the forked child
    // would not reach the parent. It is true only if both the folder and the file inside it are
    // refused as unreadable.
    const auto refused = [] {
        for (const char* argument : {"updates", "updates/ZORVELANT_K7_DB_1.dfu"}) {
            const app::CommandLine parsed = Parse({argument});
            const auto* error = std::get_if<app::CommandLineError>(&parsed);
            if (error == nullptr || error->text.find("cannot be read") == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        // The user id goes last: once it is given up, the process may no longer change its groups.
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0;
        // Leaves without returning into the test framework, so the child neither runs TearDown on
        // the shared folder nor reports results of its own. The exit code carries the outcome.
        std::_Exit(dropped ? (refused() ? 0 : 1) : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code below means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused as unreadable, 2: root not given up";
}

}  // namespace
