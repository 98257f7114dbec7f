/*
 * Carries out the commands that list, read, change and create settings, and starts the selftest. A
 * command first parses its argument into a target, which supplies the path, the kind of file and
 * the known keys, and gives up at the first status that is not 0. Reading commands lock, load,
 * unlock and print; writing commands check what they can beforehand, then lock, prepare the new
 * lines and save. Texts pass through ForTerminal or FromTerminal with the code that the form's
 * charset names.
 */
#include "neladmincommands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "neladminkeys.h"
#include "neladminlines.h"
#include "neladminowner.h"
#include "neladminselftest.h"
#include "neladminstore.h"
#include "nelglobal.h"
#include "neladmintarget.h"
#include "neladmintext.h"
#include "nelcharset.h"
#include "nelmail.h"

// The fixed result lets a caller print the message and leave with the exit status in one return
// statement.
int Fail(const std::string& strMessage)
{
    std::fprintf(stderr, "nel-form-admin: error: %s\n", strMessage.c_str());
    return 1;
}

void Warn(const std::string& strMessage)
{
    std::fprintf(stderr, "nel-form-admin: warning: %s\n", strMessage.c_str());
}

// Parses the target; 0 ok, else the exit status after the message.
static int ParseTarget(const char* pszSpec, CNelAdminTarget& target)
{
    if (target.Parse(pszSpec) != 0)
        return Fail(target.strError);
    return 0;
}

static std::string KeyList(const char* const* ppszKeys)
{
    std::string strList;
    for (; *ppszKeys; ppszKeys++)
        strList += (strList.empty() ? "" : " ") + std::string(*ppszKeys);
    return strList;
}

static int CheckKey(const CNelAdminTarget& target, const char* pszKey)
{
    if (IsKnownKey(target.ppszKeys, pszKey))
        return 0;
    return Fail("unknown key \"" + std::string(pszKey) + "\" for " + target.strPath +
                " (known: " + KeyList(target.ppszKeys) + ")");
}

// True when psz is not empty and consists only of characters from pszDigits, so the caller chooses
// decimal or octal. The loop must stop before the closing NUL, because strchr would find that in
// any set.
static bool AllDigits(const char* psz, const char* pszDigits)
{
    if (!*psz)
        return false;
    for (; *psz; psz++)
        if (!std::strchr(pszDigits, *psz))
            return false;
    return true;
}

// Works on the characters without converting them, so a very long number cannot overflow. "0" and
// "000" fail for want of another digit, "-5" fails on its sign, and "010" passes.
static bool IsPositiveNumber(const std::string& strValue)
{
    return AllDigits(strValue.c_str(), "0123456789") &&
           strValue.find_first_not_of('0') != std::string::npos;
}

// Refuses values the CGI would misread; warns about ones that are likely mistakes.
static int CheckValue(const CNelAdminTarget& target, const std::string& strKey,
                      const std::string& strValue)
{
    const char* psz = strValue.c_str();
    bool bEmpty = strValue.empty();
    if (target.nKind == CNelAdminTarget::KIND_MESSAGES && strValue.find('\n') != std::string::npos)
        return Fail("a message must stay on one line (use <br> for a line break)");
    // An empty value skips these tests, so a system key can be set back to nothing.
    if (target.nKind == CNelAdminTarget::KIND_SYSTEM && !bEmpty) {
        if ((strKey == "fmode666" || strKey == "fmode777") && !AllDigits(psz, "01234567"))
            return Fail(strKey + " takes an octal mode such as 0644");
        // One leading minus is stepped over. A lone "-" then leaves an empty string, which
        // AllDigits refuses.
        if (strKey == "opt_trace" && !AllDigits(psz[0] == '-' ? psz + 1 : psz, "0123456789"))
            return Fail("opt_trace takes a number (0 off)");
        if (strKey == "maxbody" && !IsPositiveNumber(strValue))
            return Fail("maxbody takes a positive number of bytes");
        // Unlike maxbody, 0 is accepted here, since it has a meaning of its own.
        if (strKey == "lockwait" && !AllDigits(psz, "0123456789"))
            return Fail("lockwait takes a number of seconds (0: no waiting)");
        if (strKey == "sendmail" && psz[0] != '/')
            Warn("sendmail is not a full path; a CGI's PATH often lacks /usr/sbin");
    }
    // Not tied to a kind of target: the rule holds wherever CheckKey lets the key through.
    if (strKey == "mailtimeout" && !bEmpty && !IsPositiveNumber(strValue))
        return Fail("mailtimeout takes a positive number of seconds");
    if (target.nKind == CNelAdminTarget::KIND_FORM && strKey == "charset" &&
        CNelCharset::FromName(psz) < 0)
        return Fail("charset takes utf-8, shift_jis or euc-jp (or nothing)");
    if (target.nKind == CNelAdminTarget::KIND_FORM && strKey == "mailcharset" &&
        CNelMailMessage::CharsetFromName(psz) < 0)
        return Fail("mailcharset takes iso-2022-jp, utf-8 or nothing (automatic)");
    if (target.nKind == CNelAdminTarget::KIND_FORM && !bEmpty) {
        // From here on there are only warnings: the value is stored all the same.
        bool bAddress = strKey == "mailto" || strKey == "mailcc" || strKey == "mailfrom";
        if (bAddress && (strValue.find('@') == std::string::npos || psz[0] == '@'))
            Warn(strKey + " \"" + strValue + "\" is not a mail address (no \"@\")");
        // back() needs a value that is not empty, which the enclosing condition ensures.
        if (strKey == "skindir" && strValue.back() != '/')
            Warn("skindir should end in \"/\" (templates are looked up as skindir + name)");
    }
    return 0;
}

// The code a target's texts are stored in: a form's charset; NONE (as given)
// for a form without one and for the installation-wide files.
static int StoredCode(const CNelAdminTarget& target, CNelConfig& cfg)
{
    if (target.nKind != CNelAdminTarget::KIND_FORM)
        return CNelCharset::NONE;
    // An unknown charset name is treated like a missing one: the texts are then handled as given.
    int nCode = CNelCharset::FromName(cfg.Value("charset").pszText);
    return nCode > 0 ? nCode : CNelCharset::NONE;
}

// Reads the target's file under the lock into cfg; 0 ok, else the exit status.
static int LoadLocked(CNelAdminStore& store, const CNelAdminTarget& target, CNelConfig& cfg)
{
    cfg.bPerHex = target.bPerHex;
    // On success the lock is still held when this returns; CmdList and CmdGet release it
    // themselves once cfg is filled.
    if (store.Lock() != 0)
        return Fail(store.strError);
    if (store.Load(target.strPath.c_str(), cfg) < 0)
        return Fail(store.strError);
    return 0;
}

int CmdList(const char* pszSpec)
{
    CNelAdminTarget target;
    CNelAdminStore store;
    CNelConfig cfg;
    int nStatus = ParseTarget(pszSpec, target);
    if (nStatus == 0)
        nStatus = LoadLocked(store, target, cfg);
    if (nStatus != 0)
        return nStatus;
    // Everything to be printed is in cfg by now, so a slow reader of the output does not keep
    // other commands waiting for the lock.
    store.lock.Unlock();
    int nCode = StoredCode(target, cfg);
    for (int i = 0; i < cfg.nCount; i++) {
        CNelTagDat<CNelString>* pEntry = cfg.Data(i);
        PrintListEntry(stdout, pEntry->strTag.pszText, ForTerminal(pEntry->data.pszText, nCode).c_str());
    }
    return 0;
}

int CmdGet(const char* pszSpec, const char* pszKey)
{
    CNelAdminTarget target;
    CNelAdminStore store;
    CNelConfig cfg;
    int nStatus = ParseTarget(pszSpec, target);
    // The key is checked before the lock is taken, so a mistyped one is answered without waiting.
    if (nStatus == 0)
        nStatus = CheckKey(target, pszKey);
    if (nStatus == 0)
        nStatus = LoadLocked(store, target, cfg);
    if (nStatus != 0)
        return nStatus;
    store.lock.Unlock();
    std::printf("%s\n", ForTerminal(cfg.Value(pszKey).pszText, StoredCode(target, cfg)).c_str());
    return 0;
}

int CmdSet(const char* pszSpec, const char* pszKey, const char* pszValue, bool bFromFile)
{
    CNelAdminTarget target;
    int nStatus = ParseTarget(pszSpec, target);
    if (nStatus == 0)
        nStatus = CheckKey(target, pszKey);
    if (nStatus != 0)
        return nStatus;
    // With bFromFile the value is at first only the file's name, until ReadValueFile replaces it
    // with the content.
    std::string strValue = pszValue, strError;
    if (bFromFile && ReadValueFile(pszValue, strValue, strError) != 0)
        return Fail(strError);
    // Reading and checking come before the lock: input typed on stdin may take long, and a refused
    // value must leave the file untouched. The text is judged as given, before FromTerminal sees
    // it.
    if ((nStatus = CheckValue(target, pszKey, strValue)) != 0)
        return nStatus;
    CNelAdminStore store;
    CNelAdminLines lines;
    lines.bPerHex = target.bPerHex;
    // Taken before the file is looked at and not released between reading and saving. Otherwise
    // another command could save in between, and its change would be lost when these lines are
    // written.
    if (store.Lock() != 0)
        return Fail(store.strError);
    // A missing system or message file is made; a missing form needs "create".
    bool bExists = access(target.strPath.c_str(), F_OK) == 0;
    if (!bExists && target.nKind == CNelAdminTarget::KIND_FORM)
        return Fail(target.strPath + " does not exist (make it with: nel-form-admin create " +
                    target.strUser + "/" + target.strForm + ")");
    if (bExists && lines.Load(target.strPath.c_str()) < 0)
        return Fail("cannot read " + target.strPath + ": " + std::strerror(errno));
    // The file is read a second time as parsed settings, only to learn its charset; what gets
    // written back comes from lines.
    CNelConfig cfg;
    cfg.bPerHex = target.bPerHex;
    if (bExists)
        store.Load(target.strPath.c_str(), cfg);
    // Looked up before the new value goes in, so when charset itself is being set, the code is
    // still that of the old one.
    int nCode = StoredCode(target, cfg);
    if (target.nKind == CNelAdminTarget::KIND_FORM && nCode == CNelCharset::NONE &&
        CNelCharset::Detect(strValue.c_str()) == CNelCharset::UTF8)
        Warn("the value is UTF-8 and " + target.strPath + " has no charset: its texts are taken"
             " as they stand, in the code of its pages (set charset=utf-8 for UTF-8 pages)");
    lines.Set(pszKey, FromTerminal(strValue, nCode).c_str());
    if (store.Save(target.strPath.c_str(), lines.Text()) != 0)
        return Fail(store.strError);
    if (lines.bEndedLastLine)
        Warn("the last line of " + target.strPath + " had no line end, so nel-form ignored it;"
             " it now ends in one and counts");
    if (!store.strWarning.empty())
        Warn(store.strWarning);
    return 0;
}

// Makes data/USER as nel-form expects it; as root it gets the installation's owner.
static int MakeUserDirectory(const std::string& strDir)
{
    struct stat st;
    // An existing directory is left as it is, mode and owner included.
    if (stat(strDir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : Fail(strDir + " exists and is not a directory");
    // The process's umask may take further bits away from this mode.
    if (mkdir(strDir.c_str(), (mode_t)go.nDirMode) != 0)
        return Fail("cannot make " + strDir + ": " + std::strerror(errno));
    std::string strError = GiveToInstallationOwner(strDir);
    // Only a warning: the directory exists by now and create can go on.
    if (!strError.empty())
        Warn(strError);
    return 0;
}

int CmdCreate(const char* pszSpec)
{
    CNelAdminTarget target;
    int nStatus = ParseTarget(pszSpec, target);
    if (nStatus != 0)
        return nStatus;
    if (target.nKind != CNelAdminTarget::KIND_FORM)
        return Fail("create makes a form's settings file: give USER or USER/FORM");
    struct stat st;
    if (stat("data", &st) != 0 || !S_ISDIR(st.st_mode))
        return Fail("no data/ directory here: run in the CGI directory or give -d DIR");
    CNelAdminStore store;
    if (store.Lock() != 0)
        return Fail(store.strError);
    // Asked under the lock, so that of two creates at the same time only one finds the file
    // missing. An existing form is not overwritten.
    if (access(target.strPath.c_str(), F_OK) == 0)
        return Fail(target.strPath + " already exists");
    if ((nStatus = MakeUserDirectory("data/" + target.strUser)) != 0)
        return nStatus;
    CNelAdminLines lines;
    // Writes the known form keys, nearly all of them empty, so the new file shows what can be set.
    // skindir and charset get values that belong together and should be changed together.
    for (const char* const* pp = g_apszFormKeys; *pp; pp++)
        lines.Set(*pp, std::strcmp(*pp, "skindir") == 0   ? "skin/utf8/"
                       : std::strcmp(*pp, "charset") == 0 ? "utf-8"
                                                          : "");
    if (store.Save(target.strPath.c_str(), lines.Text()) != 0)
        return Fail(store.strError);
    if (!store.strWarning.empty())
        Warn(store.strWarning);
    std::printf("created %s; set at least mailto (nel-form-admin set %s/%s mailto ADDRESS)\n",
                target.strPath.c_str(), target.strUser.c_str(), target.strForm.c_str());
    return 0;
}

static int SelftestUsage(const std::string& strProblem)
{
    std::fprintf(stderr, "nel-form-admin: %s\nusage: nel-form-admin [-d DIR] selftest [--send]"
                         " [--timeout SECONDS] URL [USER[/FORM]]\n", strProblem.c_str());
    // Wrong usage gives 2, to tell it from the 1 that Fail returns.
    return 2;
}

int CmdSelftest(int argc, char** argv)
{
    CNelAdminSelftest selftest;
    int i = 1;
    // Options end at the first argument without a leading "-", which must be the URL; anything
    // after it is taken as the form.
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "--send") == 0) {
            // "--timeout" without a number above 0 fails this condition and ends in the message
            // about an unknown option. On success ++i steps over the number as well.
            selftest.bSend = true;
        } else if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            selftest.http.nTimeout = std::atoi(argv[++i]);
        } else {
            return SelftestUsage(std::string("selftest: unknown option ") + argv[i]);
        }
    }
    // What is left must be one argument, the URL, or two, the URL and a form.
    if (i >= argc || argc - i > 2)
        return SelftestUsage("selftest needs the CGI's URL");
    if (argc - i == 2) {
        CNelAdminTarget target;
        // An empty strError means that Parse had no complaint and only the kind of target is
        // wrong.
        if (target.Parse(argv[i + 1]) != 0 || target.nKind != CNelAdminTarget::KIND_FORM)
            return SelftestUsage(target.strError.empty() ? "selftest tests a form: give USER or USER/FORM"
                                                         : target.strError);
        selftest.strUser = target.strUser;
        selftest.strForm = target.strForm;
        selftest.strFormPath = target.strPath;
    }
    return selftest.Run(argv[i]);
}
