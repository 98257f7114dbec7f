// CNelEnv::GetRemoteHost on its own: the resolver it needs is linked only
// into the programs that call it. The CGI does not, so a static link of it
// carries no resolver (which would want the shared libraries of the glibc it
// was built with at run time).
#include "nelenv.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

CNelString CNelEnv::GetRemoteHost()
{
    CNelString strHost;
    if (strRemoteAddr.pszText == nullptr || strRemoteAddr.pszText[0] == '\0')
        return strHost;
    in_addr_t nAddr = inet_addr(strRemoteAddr.pszText);
    if (nAddr == INADDR_NONE)
        return strHost;
    struct hostent* pHost = gethostbyaddr(&nAddr, 4, AF_INET);
    if (pHost != nullptr && pHost->h_name != nullptr)
        strHost = pHost->h_name;
    return strHost;
}
