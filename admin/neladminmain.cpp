// nel-form-admin: manages the settings of a nel-form installation from the shell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "neladmincheck.h"
#include "neladmincommands.h"
#include "neladminstore.h"

static const char g_szUsage[] =
    "usage: nel-form-admin [-d DIR] COMMAND ...\n"
    "  create USER[/FORM]                 make data/USER/USERFORM.dat (FORM defaults to 0)\n"
    "  list   TARGET                      print every key=value (more lines indented)\n"
    "  get    TARGET KEY                  print one value\n"
    "  set    TARGET KEY VALUE            store a value given as plain text\n"
    "  set    TARGET KEY -f FILE          store the text of FILE (\"-\": standard input)\n"
    "  check                              look over the installation for mistakes\n"
    "  selftest [--send] [--timeout S] URL [USER[/FORM]]\n"
    "                                     check the deployed CGI at URL (http:// only): the\n"
    "                                     confirmation page, and that data files are refused;\n"
    "                                     --send also sends a test submission to mailto\n"
    "TARGET is USER[/FORM] for a form, --system for dat-system.dat or --messages for\n"
    "dat-message.dat. DIR is the CGI directory (default: the current directory).\n"
    "Values are written percent-encoded where the file needs it; Japanese text is\n"
    "taken and given as bytes, normally Shift_JIS.\n";

// A wrong command line gives status 2 and the text on stderr; --help prints the same text to
// stdout with status 0.
static int Usage()
{
    std::fputs(g_szUsage, stderr);
    return 2;
}

// argv[0] is the command and argc counts it. Most commands match only with their exact number of
// words, so "get USER" without a key falls through to the usage text.
static int Dispatch(int argc, char** argv)
{
    const char* pszCommand = argv[0];
    if (std::strcmp(pszCommand, "check") == 0 && argc == 1) {
        CNelAdminCheck check;
        return check.Run();
    }
    // Goes on with any number of words, because its options and the optional target make the count
    // vary.
    if (std::strcmp(pszCommand, "selftest") == 0)
        return CmdSelftest(argc, argv);
    if (std::strcmp(pszCommand, "create") == 0 && argc == 2)
        return CmdCreate(argv[1]);
    if (std::strcmp(pszCommand, "list") == 0 && argc == 2)
        return CmdList(argv[1]);
    if (std::strcmp(pszCommand, "get") == 0 && argc == 3)
        return CmdGet(argv[1], argv[2]);
    if (std::strcmp(pszCommand, "set") == 0 && argc == 4)
        return CmdSet(argv[1], argv[2], argv[3], false);
    // Only five words make "-f" an option. In "set USER mailto -f" there are four, so "-f" is
    // taken as the value itself.
    if (std::strcmp(pszCommand, "set") == 0 && argc == 5 && std::strcmp(argv[3], "-f") == 0)
        return CmdSet(argv[1], argv[2], argv[4], true);
    return Usage();
}

int main(int argc, char** argv)
{
    int i = 1;
    const char* pszDir = nullptr;
    if (i < argc && (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)) {
        std::fputs(g_szUsage, stdout);
        return 0;
    }
    // Only looked for before the command. A lone "-d" stays in place as the command, which
    // Dispatch does not know, and so ends in the usage text.
    if (i + 1 < argc && (std::strcmp(argv[i], "-d") == 0 || std::strcmp(argv[i], "--dir") == 0)) {
        pszDir = argv[i + 1];
        i += 2;
    }
    if (i >= argc)
        return Usage();
    // Must come before any settings are used, since files such as dat-message.dat are opened by
    // names relative to the CGI directory.
    if (pszDir && chdir(pszDir) != 0)
        return Fail(std::string("cannot enter ") + pszDir + ": " + std::strerror(errno));
    ApplySystemModes();
    // Drops the program name and the options: for "nel-form-admin -d /x list u", argc is 5 and i
    // is 3, so Dispatch gets 2 words, "list" and "u".
    return Dispatch(argc - i, argv + i);
}
