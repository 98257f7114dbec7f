// Values as an owner types them: read from a file or standard input, shown on a terminal.
#ifndef NELADMINTEXT_H
#define NELADMINTEXT_H

#include <cstdio>
#include <string>

// Reads a whole value from a file ("-" is standard input). CR LF becomes LF
// and one final line end is dropped, as a text editor or echo leaves one.
// 0 read; -1 with the reason in strError (unreadable, or a NUL byte).
int ReadValueFile(const char* pszPath, std::string& strValue, std::string& strError);

// True when the text holds multi-byte UTF-8 and nothing else that is not
// ASCII: nel-form expects Shift_JIS, EUC-JP or ISO-2022-JP instead.
bool LooksLikeUtf8(const char* pszText);

// One "key=value" line of a listing; further lines of a value follow
// indented by a tab.
void PrintListEntry(FILE* pOut, const char* pszKey, const char* pszValue);

#endif
