/*
 * Looks over an installation in the current directory and prints what is wrong with it. Run goes
 * from the program's own files to the system settings, the messages and then the forms under
 * data/; a form's settings lead on to its addresses, sample texts, skin and charsets. Findings
 * pass through Error and Warning, which print at once and count, and the error count alone decides
 * the exit status. The paths are relative, so the process must already be in the CGI's directory.
 * The set of skins seen is shared by the forms and read again at the end of Run, so the forms have
 * to come first.
 */
#include "neladmincheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "neladminkeys.h"
#include "neladminowner.h"
#include "nelfile.h"
#include "neladmintext.h"
#include "nelcharset.h"
#include "nelmail.h"

void CNelAdminCheck::Error(const std::string& strWhere, const std::string& strWhat)
{
    std::printf("error: %s: %s\n", strWhere.c_str(), strWhat.c_str());
    nErrors++;
}

// Counted apart from the errors: warnings show up in the summary but leave the exit status at 0.
void CNelAdminCheck::Warning(const std::string& strWhere, const std::string& strWhat)
{
    std::printf("warning: %s: %s\n", strWhere.c_str(), strWhat.c_str());
    nWarnings++;
}

// Names beginning with a dot are left out, which drops "." and ".." as well as hidden files. A
// directory that cannot be opened gives the same empty list as an empty one.
static std::vector<std::string> ListDirectory(const std::string& strDir)
{
    std::vector<std::string> aryNames;
    DIR* pDir = opendir(strDir.c_str());
    if (!pDir)
        return aryNames;
    while (struct dirent* pEntry = readdir(pDir))
        if (pEntry->d_name[0] != '.')
            aryNames.push_back(pEntry->d_name);
    closedir(pDir);
    // readdir gives no particular order; sorting keeps the findings in the same order from run to
    // run.
    std::sort(aryNames.begin(), aryNames.end());
    return aryNames;
}

// A value as the CGI uses it: trimmed the same way.
static std::string Trimmed(CNelString str)
{
    // The text is copied into the returned string before str, a parameter of this call, is
    // destroyed.
    return str.Trim().pszText;
}

void CNelAdminCheck::CheckNotWorldWritable(const std::string& strPath)
{
    // stat follows symbolic links, so the mode of the link's target counts. A path that does not
    // exist gives no finding here; callers rely on that and report a missing file themselves.
    struct stat st;
    if (stat(strPath.c_str(), &st) == 0 && (st.st_mode & S_IWOTH))
        Error(strPath, "writable by everybody (chmod o-w " + strPath + ")");
}

void CNelAdminCheck::CheckProgram()
{
    // Whoever may write to the directory can replace the files in it, whatever modes the files
    // themselves have.
    CheckNotWorldWritable(".");
    struct stat st;
    if (stat("nel-form.cgi", &st) != 0)
        Error("nel-form.cgi", "missing: the settings belong in the CGI's own directory");
    else if (!(st.st_mode & S_IXUSR))
        Error("nel-form.cgi", "not executable (chmod 755 nel-form.cgi)");
    CheckNotWorldWritable("nel-form.cgi");
    if (access("sys-signature", F_OK) != 0)
        Warning("sys-signature", "missing: %SIGNATURE% on the pages becomes empty");
    CheckNotWorldWritable("sys-signature");
    // The log's presence is enough for a warning; its mode only chooses between the two texts.
    if (stat("nel-form.cgi.log", &st) == 0)
        Warning("nel-form.cgi.log", (st.st_mode & S_IROTH)
                    ? "trace log readable by everybody; it holds visitors' entries"
                    : "trace log present; it holds visitors' entries: delete it when done");
}

void CNelAdminCheck::CheckSystem()
{
    const char* pszPath = "dat-system.dat";
    CNelConfig cfg;
    cfg.bPerHex = true;
    // There is no return here: the checks below go on with the defaults, so a missing file can
    // also bring the warning about sendmail's path.
    if (cfg.ReadFile(pszPath, false, nullptr) < 0) {
        Warning(pszPath, "missing: every default applies (mail command \"sendmail\")");
    }
    CheckNotWorldWritable(pszPath);
    for (int i = 0; i < cfg.nCount; i++)
        if (!IsKnownKey(g_apszSystemKeys, cfg.Data(i)->strTag.pszText))
            Warning(pszPath, "unknown key \"" + std::string(cfg.Data(i)->strTag.pszText) + "\"");
    std::string strSendmail = Trimmed(cfg.Value("sendmail"));
    if (strSendmail.empty())
        strSendmail = "sendmail";
    // The setting may carry options after the program. "/usr/sbin/sendmail -t" is cut to
    // "/usr/sbin/sendmail"; without a blank or tab the search gives npos and substr keeps the
    // whole value.
    std::string strCommand = strSendmail.substr(0, strSendmail.find_first_of(" \t"));
    if (strCommand.find('/') == std::string::npos)
        Warning(pszPath, "sendmail \"" + strCommand +
                             "\" is not a full path; a CGI's PATH often lacks /usr/sbin");
    else if (access(strCommand.c_str(), X_OK) != 0)
        Error(pszPath, "sendmail \"" + strCommand + "\" is not an executable file");
    std::string strMax = cfg.Value("maxbody").pszText;
    // strtol gives 0 for text without a leading number, so "abc", "0" and "-5" are all caught by
    // the one comparison. An empty value is passed over because it only means the default.
    if (!strMax.empty() && std::strtol(strMax.c_str(), nullptr, 10) <= 0)
        Warning(pszPath, "maxbody \"" + strMax + "\" is not a positive number: 10485760 applies");
    if (std::strtol(cfg.Value("opt_trace").pszText, nullptr, 10) != 0)
        Warning(pszPath, "opt_trace is on: nel-form.cgi.log records every visitor's entries");
}

void CNelAdminCheck::CheckMessages()
{
    const char* pszPath = "dat-message.dat";
    CNelConfig cfg;
    if (cfg.ReadFile(pszPath, false, nullptr) < 0) {
        Error(pszPath, "missing: every message would be empty");
        // Going on would repeat the same problem once for nearly every key of the list.
        return;
    }
    CheckNotWorldWritable(pszPath);
    // The key list ends in a null pointer. msg21 and msg10 are asked for before the general case,
    // since their absence is only a warning while that of the other messages is an error.
    for (const char* const* pp = g_apszMessageKeys; *pp; pp++) {
        std::string strText = cfg.Value(*pp).pszText;
        if (strText.empty() && std::strcmp(*pp, "msg21") == 0)
            Warning(pszPath, "msg21 missing: no note about the visitor's copy");
        else if (strText.empty() && std::strcmp(*pp, "msg10") == 0)
            Warning(pszPath, "msg10 missing: the program's bare URL shows msg14 (\"form does not exist\")");
        else if (strText.empty())
            Error(pszPath, std::string(*pp) + " missing or empty: that page would show no text");
    }
    // The first half keeps an empty msg21, already reported in the loop, from getting a second
    // finding.
    if (cfg.Value("msg21").pszText[0] && !std::strstr(cfg.Value("msg21").pszText, "%USERTO%"))
        Warning(pszPath, "msg21 does not show the visitor's address (%USERTO%)");
}

// strText is filled only when the result is true and keeps its old content otherwise. With
// bRequired false a missing file is passed over silently, and the caller decides what that means.
bool CNelAdminCheck::CheckTemplate(const std::string& strPath, bool bRequired, std::string& strText)
{
    CheckNotWorldWritable(strPath);
    CNelFile file;
    CNelBuffer buf;
    if (file.ReadFile(strPath.c_str(), buf) <= 0) {
        if (bRequired)
            Error(strPath, "missing or empty");
        return false;
    }
    strText = buf.pData;  // up to a NUL byte, where the CGI stops too
    std::string::size_type nBlanks = strText.find("  ");
    if (nBlanks != std::string::npos) {
        long nLine = 1 + std::count(strText.begin(), strText.begin() + nBlanks, '\n');
        Warning(strPath, "line " + std::to_string(nLine) +
                             ": two blanks in a row vanish from the page (indent with tabs)");
    }
    if (strText.find("charset") == std::string::npos)
        Warning(strPath, "declares no charset (<meta charset=\"utf-8\">)");
    // The attribute order matters: a tag written as <link rel="stylesheet" href="..."> contains
    // the word but not the required beginning, and so gets the warning.
    if (strText.find("stylesheet") != std::string::npos && strText.find("<link href=\"") == std::string::npos)
        Warning(strPath, "the style sheet tag must begin with <link href=\" to be found in the skin");
    return true;
}

void CNelAdminCheck::CheckSkin(const std::string& strSkinDir)
{
    // insert reports false in second when the directory is already in the set, so a skin shared by
    // several forms has its findings printed once. An empty name is a valid entry too: it stands
    // for templates lying in the current directory.
    if (!setSkins.insert(strSkinDir).second)
        return;
    std::string strText;
    std::string strCheck = strSkinDir + "templ_check.html";
    if (CheckTemplate(strCheck, true, strText)) {
        for (const char* psz : {"%DATA%", "%RETURN_CGI%", "submit_send"})
            if (strText.find(psz) == std::string::npos)
                Error(strCheck, std::string("lacks ") + psz +
                                    " (a form posting to %RETURN_CGI% around %DATA%, with a"
                                    " submit_send button)");
    }
    CheckTemplate(strSkinDir + "templ_thanks.html", true, strText);
    bool bDefault = strSkinDir == "skin/default/";
    // The default skin's error page is passed as required, so CheckTemplate has already made its
    // absence an error. For another skin it is optional, and the warning tells which page takes
    // its place.
    if (!CheckErrorTemplate(strSkinDir, bDefault) && !bDefault)
        Warning(strSkinDir + "templ_error.html", "missing: skin/default/templ_error.html is used instead");
}

bool CNelAdminCheck::CheckErrorTemplate(const std::string& strSkinDir, bool bRequired)
{
    std::string strPath = strSkinDir + "templ_error.html", strText;
    if (!CheckTemplate(strPath, bRequired, strText))
        return false;
    if (strText.find("%MESSAGE%") == std::string::npos)
        Error(strPath, "lacks %MESSAGE%: error pages would show no message");
    return true;
}

void CNelAdminCheck::CheckAddresses(const std::string& strPath, CNelConfig& cfg)
{
    std::string strTo = Trimmed(cfg.Value("mailto"));
    // An "@" in first place has no name before it and counts as unusable too. An empty mailto is
    // also unusable, but the conditions below keep it apart from a wrong one.
    bool bToUsable = strTo.find('@') != std::string::npos && strTo[0] != '@';
    if (!strTo.empty() && !bToUsable)
        Error(strPath, "mailto \"" + strTo + "\" has no \"@\": the owner gets no mail");
    // Either of the two keys is enough, so an empty mailto is an error only when mailtag is empty
    // as well.
    if (strTo.empty() && Trimmed(cfg.Value("mailtag")).empty())
        Error(strPath, "neither mailto nor mailtag: every submission ends with msg15");
    for (const char* pszKey : {"mailto", "mailcc", "mailfrom"}) {
        std::string strAddress = Trimmed(cfg.Value(pszKey));
        // mailto is left out of this test because it has been judged above, as an error. The test
        // for the sample address below covers all three keys.
        if (strcmp(pszKey, "mailto") != 0 && !strAddress.empty() &&
            strAddress.find('@') == std::string::npos)
            Warning(strPath, std::string(pszKey) + " \"" + strAddress + "\" has no \"@\" and is ignored");
        if (strAddress.find("@example.") != std::string::npos)
            Warning(strPath, std::string(pszKey) + " is still the sample address " + strAddress);
    }
}

// Texts of the sample installation that would reach every recipient: an
// address at an example domain, the sample's word for "sample" (サンプル) in
// the codes a settings file may hold.
static const char* SampleMark(const std::string& strText)
{
    static const char* const pszSampleWord = "\"サンプル\" (sample)";  // shown on a UTF-8 terminal
    // The comparison is by bytes, so the word has to be listed once for each code and the file's
    // own code need not be known.
    static const struct {
        const char* pszBytes;
        const char* pszShown;
    } marks[] = {
        {"\x83\x54\x83\x93\x83\x76\x83\x8B", pszSampleWord},  // Shift_JIS
        {"\xA5\xB5\xA5\xF3\xA5\xD7\xA5\xEB", pszSampleWord},  // EUC-JP
        {"サンプル", pszSampleWord},                                // UTF-8
        {"@example.", "an example.* address"},
    };
    // The first entry that matches wins, so a text holding both the word and an example address is
    // reported for the word. The result points to a string literal and stays valid after the call.
    for (const auto& mark : marks)
        if (strText.find(mark.pszBytes) != std::string::npos)
            return mark.pszShown;
    return nullptr;
}

void CNelAdminCheck::CheckSampleTexts(const std::string& strPath, CNelConfig& cfg)
{
    for (const char* pszKey : {"mailtitle", "mailhead", "mailfoot"}) {
        const char* pszMark = SampleMark(cfg.Value(pszKey).pszText);
        if (pszMark)
            Warning(strPath, std::string(pszKey) + " still holds the sample's text (" + pszMark +
                                 "): it goes out in every mail, the visitors' copies too");
    }
}

void CNelAdminCheck::CheckForm(const std::string& strPath)
{
    // Counted before reading, so a form that cannot be read still appears in the summary's total.
    nForms++;
    CheckNotWorldWritable(strPath);
    CNelConfig cfg;
    cfg.bPerHex = true;
    if (cfg.ReadFile(strPath.c_str(), false, nullptr) < 0) {
        Error(strPath, "cannot be read: visitors get msg11");
        return;
    }
    for (int i = 0; i < cfg.nCount; i++) {
        const char* pszKey = cfg.Data(i)->strTag.pszText;
        if (!IsKnownKey(g_apszFormKeys, pszKey))
            Warning(strPath, "unknown key \"" + std::string(pszKey) + "\" (ignored)");
    }
    CheckAddresses(strPath, cfg);
    CheckSampleTexts(strPath, cfg);
    std::string strSkin = cfg.Value("skindir").pszText;
    struct stat st;
    // Template paths are made by plain joining: "skin/utf8" would give
    // "skin/utf8templ_check.html". CheckSkin is reached only with an empty name or an existing
    // directory, so a wrong skindir gives one finding instead of one for each template.
    if (!strSkin.empty() && strSkin.back() != '/')
        Error(strPath, "skindir \"" + strSkin + "\" must end in \"/\"");
    else if (!strSkin.empty() && (stat(strSkin.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        Error(strPath, "skindir \"" + strSkin + "\" is not a directory");
    else
        CheckSkin(strSkin);
    // Runs even after a wrong skindir, since it also judges the charset keys and the settings' own
    // texts. Templates it cannot read drop out by themselves.
    CheckCharsets(strPath, cfg, strSkin);
}

// What a text is written in, for a finding.
static std::string CodeName(int nCode)
{
    return nCode == CNelCharset::JIS ? "ISO-2022-JP" : CNelCharset::Name(nCode);
}

// The charset the template declares in a meta tag, as a code; -1 for none
// or one nel-form does not write.
static int DeclaredCode(const std::string& strText)
{
    int nPos = CNelString(strText.c_str()).FindNoCase("charset=");
    if (nPos < 0)
        return -1;
    size_t n = static_cast<size_t>(nPos);
    std::string strName;
    // The 8 steps over "charset=", then an opening quote is skipped. Both charset="utf-8" and
    // content="text/html; charset=utf-8" give utf-8, because the name ends at the first character
    // that is no letter, digit, "-" or "_".
    for (n += 8; n < strText.size() && (strText[n] == '"' || strText[n] == '\''); n++) {}
    while (n < strText.size() && (std::isalnum(static_cast<unsigned char>(strText[n])) ||
                                  strText[n] == '-' || strText[n] == '_'))
        strName += strText[n++];
    int nCode = CNelCharset::FromName(strName.c_str());
    return nCode > 0 ? nCode : -1;
}

void CNelAdminCheck::CheckCharsets(const std::string& strPath, CNelConfig& cfg,
                                   const std::string& strSkinDir)
{
    std::string strCharset = Trimmed(cfg.Value("charset"));
    // Below 0 is an unknown name and above 0 a charset to go by; 0 brings no finding and counts as
    // no charset.
    int nCharset = CNelCharset::FromName(strCharset.c_str());
    if (nCharset < 0)
        Error(strPath, "charset \"" + strCharset + "\" is not utf-8, shift_jis or euc-jp:"
                       " the form is taken as without one");
    std::string strMail = Trimmed(cfg.Value("mailcharset"));
    if (CNelMailMessage::CharsetFromName(strMail.c_str()) < 0)
        Error(strPath, "mailcharset \"" + strMail + "\" is not iso-2022-jp, utf-8 or empty:"
                       " the mails are written as with an empty one");
    // The code the form's pages are in: its charset, else its templates' own.
    int nPage = nCharset > 0 ? nCharset : CNelCharset::NONE;
    std::string strPageSource = "the form's charset";
    std::vector<std::pair<std::string, std::string>> aryTemplates;
    for (const char* pszName : {"templ_check.html", "templ_thanks.html", "templ_error.html"}) {
        CNelFile file;
        CNelBuffer buf;
        std::string strTemplate = strSkinDir + pszName;
        // A template that is missing or empty is passed over without a finding, as CheckSkin is
        // the one to report it.
        if (file.ReadFile(strTemplate.c_str(), buf) > 0)
            aryTemplates.push_back({strTemplate, buf.pData});
    }
    for (const auto& templ : aryTemplates) {
        int nCode = CNelCharset::Detect(templ.second.c_str(), nPage);
        int nDeclared = DeclaredCode(templ.second);
        // Without a form charset, the first template whose code can be told sets the code for all
        // that follows. If templ_check.html is UTF-8 and templ_thanks.html Shift_JIS, the second
        // gets the warning. The list's order therefore decides which file is named as the odd one.
        if (nPage == CNelCharset::NONE && nCode != CNelCharset::NONE) {
            nPage = nCode;
            strPageSource = "its templates (" + templ.first + ")";
            continue;
        }
        if (nCode != CNelCharset::NONE && nCode != nPage)
            Warning(templ.first, CodeName(nCode) + ", but the pages of " + strPath + " are " +
                                     CodeName(nPage) + " (" + strPageSource + ")");
        if (nCharset > 0 && nDeclared > 0 && nDeclared != nCharset)
            Warning(templ.first, "declares " + CodeName(nDeclared) + ", but the charset of " +
                                     strPath + " is " + CodeName(nCharset) +
                                     " (the HTTP header overrules it)");
    }
    // Neither the form nor its templates name a code, so there is nothing to hold the settings'
    // texts against.
    if (nPage == CNelCharset::NONE)
        return;
    for (int i = 0; i < cfg.nCount; i++) {
        const char* pszValue = cfg.Data(i)->data.pszText;
        int nCode = CNelCharset::Detect(pszValue, nPage);
        if (nCode == CNelCharset::NONE || nCode == nPage)
            continue;
        Warning(strPath, std::string(cfg.Data(i)->strTag.pszText) + " is " + CodeName(nCode) +
                             ", but the form's pages are " + CodeName(nPage) + " (" + strPageSource +
                             (nCharset > 0 ? "; it is converted when read)"
                                           : "; without charset it is used as it stands)"));
    }
}

void CNelAdminCheck::CheckForms()
{
    struct stat st;
    if (stat("data", &st) != 0 || !S_ISDIR(st.st_mode)) {
        Error("data/", "missing: no form can be used");
        return;
    }
    CheckNotWorldWritable("data");
    for (const std::string& strUser : ListDirectory("data")) {
        std::string strDir = "data/" + strUser;
        // Plain files lying directly in data/ are not users and are skipped.
        if (stat(strDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        CheckNotWorldWritable(strDir);
        for (const std::string& strName : ListDirectory(strDir)) {
            size_t n = strName.size();
            // The length is tested first because n is unsigned: for a shorter name n - 4 would
            // wrap round and compare would throw.
            if (n < 4 || strName.compare(n - 4, 4, ".dat") != 0)
                continue;
            // Must come before the form check, as these names end in ".dat" too and would
            // otherwise be read as forms.
            if (n > 8 && strName.compare(n - 8, 8, ".new.dat") == 0) {
                Warning(strDir + "/" + strName, "left over by an interrupted nel-form-admin: delete it");
                continue;
            }
            // For user "anna", "annaorder.dat" is the form "order". "anna.dat" fails the second
            // half: 8 - 4 is no more than the 4 letters of the user, so no form name is left.
            if (strName.compare(0, strUser.size(), strUser) != 0 || n - 4 <= strUser.size())
                Warning(strDir + "/" + strName, "no form of user " + strUser +
                                                    " (forms are named USER + FORM + .dat)");
            else
                CheckForm(strDir + "/" + strName);
        }
    }
}

int CNelAdminCheck::Run()
{
    CheckProgram();
    CheckWritableAsOwner(*this);
    CheckSystem();
    CheckMessages();
    CheckForms();
    // A form using the default skin has had this page checked by CheckSkin; asking the set avoids
    // printing its findings twice. CheckForms must have run by now, because it fills the set.
    if (!setSkins.count("skin/default/"))  // the error page every skin falls back to
        CheckErrorTemplate("skin/default/", true);
    std::printf("%d form%s checked: %d error%s, %d warning%s\n", nForms, nForms == 1 ? "" : "s",
                nErrors, nErrors == 1 ? "" : "s", nWarnings, nWarnings == 1 ? "" : "s");
    return nErrors > 0 ? 1 : 0;
}
