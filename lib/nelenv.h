// Snapshot of the CGI environment, taken once at process start.
#ifndef NELENV_H
#define NELENV_H

#include "nelstring.h"

class CNelEnv {
public:
    CNelString strContentLength;
    CNelString strContentType;
    CNelString strDocumentName;
    CNelString strDocumentUri;
    CNelString strDocumentRoot;
    CNelString strGatewayInterface;
    CNelString strHttpAccept;
    CNelString strHttpAcceptEncoding;
    CNelString strHttpAcceptLanguage;
    CNelString strHttpCacheControl;
    CNelString strHttpConnection;
    CNelString strHttpCookie;
    CNelString strHttpHost;
    CNelString strHttpReferer;
    CNelString strHttpUserAgent;
    CNelString strHttpVia;
    CNelString strLastModified;
    CNelString strPath;
    CNelString strPathInfo;
    CNelString strPathTranslated;
    CNelString strQueryString;
    CNelString strRemoteAddr;
    CNelString strRemotePort;
    CNelString strRequestMethod;
    CNelString strRequestUri;
    CNelString strScriptFilename;
    CNelString strScriptName;
    CNelString strServerAddr;
    CNelString strServerAdmin;
    CNelString strServerName;
    CNelString strServerPort;
    CNelString strServerProtocol;
    CNelString strServerSignature;
    CNelString strServerSoftware;

    // Reads every variable (unset gives ""), then traces each one.
    void GetEnv();
    // The announced length of a POST request's body (the method in any case):
    // CONTENT_LENGTH read as strtol reads a decimal number (blanks before it
    // and text after the digits are ignored, an overflow gives LONG_MAX); 0
    // for another method and for a value that is no positive number.
    long BodyLength() const;
    // Reverse lookup of REMOTE_ADDR; "" when it is empty or unknown.
    CNelString GetRemoteHost();
};

#endif
