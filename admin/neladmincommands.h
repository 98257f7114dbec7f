// The settings commands of nel-form-admin; each returns the exit status.
#ifndef NELADMINCOMMANDS_H
#define NELADMINCOMMANDS_H

#include <string>

// Messages on standard error, prefixed with the program's name.
int Fail(const std::string& strMessage);  // returns 1
void Warn(const std::string& strMessage);

int CmdCreate(const char* pszSpec);
int CmdList(const char* pszSpec);
int CmdGet(const char* pszSpec, const char* pszKey);
// pszValue is the value itself, or with bFromFile the file to read it from ("-": stdin).
int CmdSet(const char* pszSpec, const char* pszKey, const char* pszValue, bool bFromFile);
// selftest [--send] [--timeout SECONDS] URL [USER[/FORM]]; argv[0] is "selftest".
int CmdSelftest(int argc, char** argv);

#endif
