// Values as an owner types them: read from a file or standard input, shown on a terminal.
#ifndef NELADMINTEXT_H
#define NELADMINTEXT_H

#include <cstdio>
#include <string>

#include "nelcharset.h"

// Reads a whole value from a file ("-" is standard input). CR LF becomes LF
// and one final line end is dropped, as a text editor or echo leaves one.
// 0 read; -1 with the reason in strError (unreadable, or a NUL byte).
int ReadValueFile(const char* pszPath, std::string& strValue, std::string& strError);

// The terminal's encoding as a CNelCharset code: the locale's codeset when
// it is UTF-8, Shift_JIS or EUC-JP; NONE for any other (C, POSIX).
int TerminalCode();

// A value typed on the terminal as the settings file is to hold it: in
// nStoredCode (CNelCharset) when that is set, read in the terminal's code
// when it is valid there (else as it reads); as typed for NONE.
std::string FromTerminal(const std::string& strValue, int nStoredCode);
// A stored value as the terminal shows it: in the terminal's code (read in
// nStoredCode when it is valid there), or as stored when that is unknown.
std::string ForTerminal(const char* pszValue, int nStoredCode);

// One "key=value" line of a listing; further lines of a value follow
// indented by a tab.
void PrintListEntry(FILE* pOut, const char* pszKey, const char* pszValue);

#endif
