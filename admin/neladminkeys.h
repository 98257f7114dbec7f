// The keys each kind of settings file knows, for validating what an owner types.
#ifndef NELADMINKEYS_H
#define NELADMINKEYS_H

// Null-terminated lists, in the order a new file is written.
extern const char* const g_apszFormKeys[];
extern const char* const g_apszSystemKeys[];
extern const char* const g_apszMessageKeys[];

// True when pszKey is one of the null-terminated list.
bool IsKnownKey(const char* const* ppszKeys, const char* pszKey);

#endif
