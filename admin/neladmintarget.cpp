/*
 * Turns a command's file argument into the path, encoding flag and key list of one settings file.
 * Parse tries the two fixed names first, then splits the rest into user and form and has IsValidId
 * check both before they enter a path. On refusal strUser and strForm already hold the rejected
 * ids, so only a result of 0 makes the fields usable.
 */
#include "neladmintarget.h"

#include "neladminkeys.h"

bool CNelAdminTarget::IsValidId(const std::string& strId)
{
    if (strId.empty() || strId == "." || strId == ".." || strId[0] == '-')
        return false;
    for (unsigned char c : strId)
        if (c <= 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    return true;
}

int CNelAdminTarget::Parse(const char* pszSpec)
{
    std::string strSpec = pszSpec ? pszSpec : "";
    if (strSpec == "--system") {
        nKind = KIND_SYSTEM;
        strPath = "dat-system.dat";
        bPerHex = true;
        ppszKeys = g_apszSystemKeys;
        return 0;
    }
    if (strSpec == "--messages") {
        nKind = KIND_MESSAGES;
        strPath = "dat-message.dat";
        bPerHex = false;
        ppszKeys = g_apszMessageKeys;
        return 0;
    }
    // Without a slash the whole text is the user. "shop/2" gives data/shop/shop2.dat; a second
    // slash stays in the form id, which IsValidId then refuses.
    std::string::size_type nSlash = strSpec.find('/');
    strUser = strSpec.substr(0, nSlash);
    strForm = nSlash == std::string::npos ? "0" : strSpec.substr(nSlash + 1);
    if (!IsValidId(strUser) || !IsValidId(strForm)) {
        strError = "not a form: \"" + strSpec + "\" (give USER or USER/FORM, ids without"
                   " \"/\", blanks or a leading \"-\", or --system or --messages)";
        return -1;
    }
    nKind = KIND_FORM;
    strPath = "data/" + strUser + "/" + strUser + strForm + ".dat";
    bPerHex = true;
    ppszKeys = g_apszFormKeys;
    return 0;
}
