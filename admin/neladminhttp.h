// The plain HTTP client of "nel-form-admin selftest": http:// only, one
// HTTP/1.0 request per connection, every wait bounded.
#ifndef NELADMINHTTP_H
#define NELADMINHTTP_H

#include <string>

class CNelAdminHttpResponse {
public:
    int nStatus = 0;             // the status code
    std::string strContentType;  // the Content-Type header, as sent
    std::string strLocation;     // the Location header of a redirect
    std::string strBody;
};

class CNelAdminHttp {
public:
    std::string strHost;        // a name, an IPv4 address or an IPv6 address without brackets
    std::string strPort = "80";
    std::string strPath;        // the URL's path and query, from its first "/"
    int nTimeout = 10;          // seconds to connect, and again for the whole answer
    std::string strError;       // why ParseUrl or Request failed

    // Takes "http://HOST[:PORT]/PATH". -1 with strError for anything else.
    int ParseUrl(const std::string& strUrl);
    // "http://HOST[:PORT]" of the parsed URL.
    std::string Origin() const;
    // Sends one request for strRequestPath (a POST when strBody is given,
    // URL-encoded) and reads the answer. 0 answered; -1 with strError.
    int Request(const std::string& strRequestPath, const std::string* pstrBody,
                CNelAdminHttpResponse& response);

private:
    int Connect(double dDeadline);
    int Exchange(int fd, const std::string& strRequest, double dDeadline, std::string& strReply);
    int ParseReply(const std::string& strReply, CNelAdminHttpResponse& response);
};

#endif
