// Runs a built program as a child process: its own working directory, a given
// environment, standard input from a string, standard output and error captured.
// Shared by the tests of the admin command and of the installed layout.
#ifndef PROCRUN_H
#define PROCRUN_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
public:
    std::string strPath;
    TempDir()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "nelXXXXXX").string();
        std::vector<char> buf(strTemplate.begin(), strTemplate.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            strPath = buf.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!strPath.empty())
            std::filesystem::remove_all(strPath, ec);
    }
    std::string operator/(const std::string& strName) const { return strPath + "/" + strName; }
};

inline std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteFile(const std::string& strPath, const std::string& strData)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strData;
}

inline int ModeOf(const std::string& strPath)
{
    struct stat st;
    return stat(strPath.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
}

}  // namespace procrun

#endif
