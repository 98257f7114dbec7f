// Runs a built program as a child process: its own working directory, a given
// environment, standard input from a string, standard output and error captured.
// Shared by the tests of the admin command and of the installed layout, with
// the request body of the sample form; scratch directories and whole files
// come from testutil.h.
#ifndef PROCRUN_H
#define PROCRUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testutil.h"

namespace procrun {

struct Result {
    int nStatus = -1;  // exit status; -1 when it died from a signal or did not end
    std::string strOut;
    std::string strErr;
};

// argv[0] is the program's path. With bInheritEnv the child also gets this
// process's environment (PATH for the shell a mail command runs in).
inline Result Run(const std::vector<std::string>& argv, const std::string& strDir,
                  const std::string& strIn = "", const std::vector<std::string>& env = {},
                  bool bInheritEnv = true)
{
    Result result;
    int fdIn[2], fdOut[2], fdErr[2];
    if (pipe(fdIn) != 0 || pipe(fdOut) != 0 || pipe(fdErr) != 0)
        return result;
    std::vector<std::string> envAll;
    if (bInheritEnv)
        for (char** pp = environ; *pp; pp++)
            envAll.push_back(*pp);
    envAll.insert(envAll.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const std::string& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);
    for (const std::string& s : envAll)
        envp.push_back(const_cast<char*>(s.c_str()));
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fdIn[0], 0);
        dup2(fdOut[1], 1);
        dup2(fdErr[1], 2);
        for (int fd : {fdIn[0], fdIn[1], fdOut[0], fdOut[1], fdErr[0], fdErr[1]})
            close(fd);
        if (chdir(strDir.c_str()) != 0)
            _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(fdIn[0]);
    close(fdOut[1]);
    close(fdErr[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t nWritten = 0;
    if (strIn.empty())
        close(fdIn[1]), fdIn[1] = -1;
    struct pollfd fds[3] = {{fdOut[0], POLLIN, 0}, {fdErr[0], POLLIN, 0}, {fdIn[1], POLLOUT, 0}};
    std::string* outs[2] = {&result.strOut, &result.strErr};
    int nOpen = 2;
    for (int nRounds = 0; nOpen > 0 && nRounds < 100000; nRounds++) {
        fds[2].fd = fdIn[1];
        if (poll(fds, 3, 30000) <= 0)
            break;  // 30 s without anything: the child hangs
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                outs[i]->append(buf, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                nOpen--;
            }
        }
        if (fdIn[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(fdIn[1], strIn.data() + nWritten, strIn.size() - nWritten);
            if (n > 0)
                nWritten += n;
            if (n <= 0 || nWritten == strIn.size())
                close(fdIn[1]), fdIn[1] = -1;
        }
    }
    for (int fd : {fds[0].fd, fds[1].fd, fdIn[1]})
        if (fd >= 0)
            close(fd);
    int nWait = 0;
    if (nOpen > 0)
        kill(pid, SIGKILL);
    waitpid(pid, &nWait, 0);
    result.nStatus = nOpen == 0 && WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    return result;
}

// The sample form's fields as its Shift_JIS page sends them: お名前=山田 太郎,
// メールアドレス, 件名=在庫, お問い合わせ内容=一行目 / 二行目.
const std::string kSampleEntries =
    "userid=default&formid=0"
    "&%82%A8%96%BC%91O=%8ER%93c+%91%BE%98Y"
    "&%83%81%81%5B%83%8B%83A%83h%83%8C%83X=taro%40example.jp"
    "&%8C%8F%96%BC=%8D%DD%8C%C9"
    "&%82%A8%96%E2%82%A2%8D%87%82%ED%82%B9%93%E0%97e=%88%EA%8Ds%96%DA%0D%0A%93%F1%8Ds%96%DA";

}  // namespace procrun

#endif
