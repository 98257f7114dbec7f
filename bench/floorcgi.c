/* The smallest CGI, in C: the floor a CGI request cannot beat. Like any CGI
 * it reads its whole request body into memory first, so it is also the
 * reference for the time and memory of taking in an upload. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    const char* pszLength = getenv("CONTENT_LENGTH");
    long nLength = pszLength ? strtol(pszLength, NULL, 10) : 0;
    if (nLength > 0) {
        char* pBody = malloc((size_t)nLength);
        if (pBody == NULL || fread(pBody, 1, (size_t)nLength, stdin) == 0)
            return 1;
        free(pBody);
    }
    fputs("Content-type: text/html\n\nok\n", stdout);
    return 0;
}
