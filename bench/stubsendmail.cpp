// The mail command of the benchmarks: takes the message on standard input and
// delivers nothing. A compiled program, as a real sendmail is, so a send costs
// what the CGI itself does plus one process start per mail.
#include <cstdio>

int main()
{
    char buf[65536];
    while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
    }
    return std::ferror(stdin) ? 1 : 0;
}
