/*
 * Sends one HTTP request over a plain socket and takes the answer apart. ParseUrl fills in host,
 * port and path and has to come first; Request then connects, sends, reads and parses. The request
 * is HTTP/1.0 with "Connection: close", because the server's closing of the connection marks the
 * end of the answer. Sockets are non-blocking, and waiting for them goes through poll with a
 * deadline. Failures return -1 with the reason in strError.
 */
#include "neladminhttp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

const size_t nMaxReply = 16 * 1024 * 1024;  // a page, not a download

double Now()
{
    timespec ts;
    // The monotonic clock is not moved when the system time is set, so deadlines keep their
    // length.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int MillisLeft(double dDeadline)
{
    double d = (dDeadline - Now()) * 1000;
    // Rounded up, because WaitFor takes 0 as time up: with 0.4 ms left the cast gives 0 and the
    // result is 1.
    return d > 0 ? (int)d + 1 : 0;
}

// Waits for fd to become ready for nEvents; false when the time is up.
bool WaitFor(int fd, short nEvents, double dDeadline)
{
    for (;;) {
        // Worked out anew on each turn, so signals that interrupt poll do not lengthen the wait.
        int nLeft = MillisLeft(dDeadline);
        if (nLeft == 0)
            return false;
        pollfd pfd = {fd, nEvents, 0};
        int n = poll(&pfd, 1, nLeft);
        // poll also returns here for an error or a hangup; the caller's next socket call then
        // tells which.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

std::string Lower(std::string str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return str;
}

// The body of a chunked answer; false when it is cut short or malformed.
bool Unchunk(const std::string& strChunked, std::string& strBody)
{
    strBody.clear();
    size_t nPos = 0;
    for (;;) {
        size_t nEnd = strChunked.find("\r\n", nPos);
        if (nEnd == std::string::npos)
            return false;
        char* pszEnd = nullptr;
        // strtoul reads the hexadecimal size and stops at the line end or at a ";" extension: "1a"
        // gives 26. If it did not move at all, there was no size.
        unsigned long nSize = std::strtoul(strChunked.c_str() + nPos, &pszEnd, 16);
        if (pszEnd == strChunked.c_str() + nPos)
            return false;
        if (nSize == 0)
            return true;
        nPos = nEnd + 2;
        // Compared by subtraction, since adding a huge size to nPos could wrap round. nPos is at
        // most the string's size here, as the line end before it was found.
        if (nSize > strChunked.size() - nPos)
            return false;
        strBody.append(strChunked, nPos, nSize);
        // Steps over the data and its line end. With "5\r\nhello\r\n0\r\n\r\n" nPos goes from 0 to
        // 3 and then to 10, where size 0 ends the body "hello".
        nPos += nSize + 2;
    }
}

}  // namespace

int CNelAdminHttp::ParseUrl(const std::string& strUrl)
{
    const std::string strScheme = "http://";
    if (Lower(strUrl.substr(0, 8)) == "https://") {
        strError = "selftest speaks plain HTTP only: give the http:// URL (on the server itself,"
                   " e.g. http://127.0.0.1/cgi-bin/nel-form.cgi)";
        return -1;
    }
    if (Lower(strUrl.substr(0, strScheme.size())) != strScheme) {
        strError = "not an http:// URL: \"" + strUrl + "\"";
        return -1;
    }
    std::string strRest = strUrl.substr(strScheme.size());
    size_t nSlash = strRest.find('/');
    // Without a slash nSlash is npos, substr takes all the rest as host and port, and the path
    // becomes "/".
    std::string strAuthority = strRest.substr(0, nSlash);
    strPath = nSlash == std::string::npos ? "/" : strRest.substr(nSlash);
    strPath = strPath.substr(0, strPath.find('#'));  // a fragment stays in the browser
    // An IPv6 address has colons of its own, so the port is looked for only behind the bracket:
    // "[::1]:8080" gives "::1" and "8080".
    if (!strAuthority.empty() && strAuthority[0] == '[') {
        size_t nClose = strAuthority.find(']');
        if (nClose == std::string::npos) {
            strError = "no \"]\" after the IPv6 address in \"" + strUrl + "\"";
            return -1;
        }
        strHost = strAuthority.substr(1, nClose - 1);
        strAuthority = strAuthority.substr(nClose + 1);
        strPort = strAuthority.empty() ? "80" : strAuthority.substr(1);
    } else {
        size_t nColon = strAuthority.find(':');
        strHost = strAuthority.substr(0, nColon);
        strPort = nColon == std::string::npos ? "80" : strAuthority.substr(nColon + 1);
    }
    // A colon with nothing behind it leaves an empty port, which is refused, not taken as 80.
    bool bPortOk = !strPort.empty() && strPort.size() <= 5 &&
                   strPort.find_first_not_of("0123456789") == std::string::npos;
    if (strHost.empty() || strAuthority.find('@') != std::string::npos || !bPortOk) {
        strError = "cannot read host and port of \"" + strUrl + "\"";
        return -1;
    }
    return 0;
}

std::string CNelAdminHttp::Origin() const
{
    // Puts back the brackets that ParseUrl took off, without which the port could not be told from
    // the address.
    std::string strName = strHost.find(':') != std::string::npos ? "[" + strHost + "]" : strHost;
    return "http://" + strName + (strPort == "80" ? "" : ":" + strPort);
}

// The name lookup is bounded by the resolver's own timeout, not by nTimeout.
int CNelAdminHttp::Connect(double dDeadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    int nGai = getaddrinfo(strHost.c_str(), strPort.c_str(), &hints, &pList);
    if (nGai != 0) {
        strError = "cannot find " + strHost + ": " + gai_strerror(nGai);
        return -1;
    }
    int fd = -1;
    // Set beforehand so that a failing socket() leaves a message too. It stays there after a
    // success, so callers must go by the returned descriptor.
    strError = "cannot connect to " + Origin();
    // The addresses are tried in the resolver's order until one connects, all under the same
    // deadline.
    for (addrinfo* p = pList; p && fd < 0; p = p->ai_next) {
        fd = socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0)
            continue;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        int nErr = connect(fd, p->ai_addr, p->ai_addrlen) == 0 ? 0 : errno;
        if (nErr == EINPROGRESS) {
            socklen_t nLen = sizeof nErr;
            // Stands as the result when WaitFor gives up. Otherwise SO_ERROR tells how the
            // connection attempt ended, since being writable alone does not mean success.
            nErr = ETIMEDOUT;
            if (WaitFor(fd, POLLOUT, dDeadline))
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &nErr, &nLen);
        }
        if (nErr != 0) {
            strError = "cannot connect to " + Origin() + ": " + std::strerror(nErr);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(pList);
    return fd;
}

int CNelAdminHttp::Exchange(int fd, const std::string& strRequest, double dDeadline,
                            std::string& strReply)
{
    size_t nSent = 0;
    while (nSent < strRequest.size()) {
        if (!WaitFor(fd, POLLOUT, dDeadline)) {
            strError = "the server took no request within " + std::to_string(nTimeout) + " s";
            return -1;
        }
        // send may take only a part, so nSent remembers where to go on. MSG_NOSIGNAL turns a
        // closed connection into an error instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, strRequest.data() + nSent, strRequest.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            strError = std::string("sending the request failed: ") + std::strerror(errno);
            return -1;
        }
        if (n > 0)
            nSent += n;
    }
    char buf[65536];
    for (;;) {
        if (!WaitFor(fd, POLLIN, dDeadline)) {
            strError = "no complete answer within " + std::to_string(nTimeout) + " s";
            return -1;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        // 0 means the server has closed its side, which is the normal end of the answer.
        if (n == 0)
            return 0;
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            strError = std::string("reading the answer failed: ") + std::strerror(errno);
            return -1;
        }
        if (n > 0)
            strReply.append(buf, n);
        if (strReply.size() > nMaxReply) {
            strError = "the answer is larger than " + std::to_string(nMaxReply >> 20) + " MiB";
            return -1;
        }
    }
}

int CNelAdminHttp::ParseReply(const std::string& strReply, CNelAdminHttpResponse& response)
{
    size_t nHead = strReply.find("\r\n\r\n");
    size_t nSkip = 4;
    if (nHead == std::string::npos) {
        // Answers with bare line ends are accepted too; nSkip is the length of the separator that
        // was found.
        nHead = strReply.find("\n\n");
        nSkip = 2;
    }
    // A missing blank gives npos, which is greater than nHead, so that case is refused here as
    // well.
    if (strReply.compare(0, 5, "HTTP/") != 0 || nHead == std::string::npos ||
        strReply.find(' ') > nHead) {
        strError = "the answer is not HTTP";
        return -1;
    }
    response.nStatus = std::atoi(strReply.c_str() + strReply.find(' ') + 1);
    bool bChunked = false;
    size_t nPos = strReply.find('\n') + 1;
    while (nPos < nHead) {
        // A line end is found each time: the last header's own is at or just behind nHead, and
        // stepping past it ends the loop.
        size_t nEnd = strReply.find('\n', nPos);
        std::string strLine = strReply.substr(nPos, nEnd - nPos);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        size_t nColon = strLine.find(':');
        // Header names may come in any case, so they are compared in lower case. If a header is
        // repeated, the last one counts.
        std::string strName = Lower(strLine.substr(0, nColon));
        std::string strValue = nColon == std::string::npos ? "" : strLine.substr(nColon + 1);
        strValue.erase(0, strValue.find_first_not_of(" \t"));
        if (strName == "content-type")
            response.strContentType = strValue;
        else if (strName == "location")
            response.strLocation = strValue;
        else if (strName == "transfer-encoding")
            bChunked = Lower(strValue).find("chunked") != std::string::npos;
        nPos = nEnd + 1;
    }
    response.strBody = strReply.substr(nHead + nSkip);
    if (bChunked) {
        std::string strBody;
        if (!Unchunk(response.strBody, strBody)) {
            strError = "the chunked answer is cut short";
            return -1;
        }
        response.strBody = strBody;
    }
    return 0;
}

// A null pstrBody makes a GET; any other, even an empty string, makes a POST. The body must
// already be form-encoded, as it is sent as it stands.
int CNelAdminHttp::Request(const std::string& strRequestPath, const std::string* pstrBody,
                           CNelAdminHttpResponse& response)
{
    double dDeadline = Now() + nTimeout;
    int fd = Connect(dDeadline);
    if (fd < 0)
        return -1;
    std::string strHostHeader = Origin().substr(7);
    std::string strRequest = std::string(pstrBody ? "POST " : "GET ") + strRequestPath +
                             " HTTP/1.0\r\nHost: " + strHostHeader +
                             "\r\nUser-Agent: nel-form-admin selftest\r\nConnection: close\r\n";
    if (pstrBody)
        strRequest += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                      std::to_string(pstrBody->size()) + "\r\n";
    strRequest += "\r\n";
    if (pstrBody)
        strRequest += *pstrBody;
    std::string strReply;
    // A fresh deadline for the answer: connecting may have used up most of the first.
    int nResult = Exchange(fd, strRequest, Now() + nTimeout, strReply);
    // Closed before the result is looked at, so a failed exchange does not leave the socket open.
    close(fd);
    if (nResult != 0)
        return -1;
    return ParseReply(strReply, response);
}
