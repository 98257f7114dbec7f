// The smallest CGI: the floor a CGI request under a web server cannot beat.
#include <cstdio>

int main()
{
    std::fputs("Content-type: text/html\n\nok\n", stdout);
    return 0;
}
