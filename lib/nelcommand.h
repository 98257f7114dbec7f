// A shell command fed through a pipe under a deadline: it runs in a process
// group of its own, and writing to it and waiting for it never outlast the
// deadline; past it, the command and everything it started are ended.
#ifndef NELCOMMAND_H
#define NELCOMMAND_H

class CNelCommand {
public:
    int nPid;              // the shell, which leads the group; -1 when none runs
    int nFdIn;             // write end of its standard input; -1 when closed
    int nFdOut;            // read end of its standard output and error; -1 when closed
    long long nDeadline;   // monotonic milliseconds by which everything must be done
    int nGraceMs;          // between TERM and KILL when the group is ended (1000)
    bool bTimedOut;        // the deadline passed: the group was ended
    bool bLeftBehind;      // processes of its group outlived the shell (left running)

    CNelCommand();
    virtual ~CNelCommand();
    CNelCommand(const CNelCommand&) = delete;
    CNelCommand& operator=(const CNelCommand&) = delete;

    // Starts "/bin/sh -c COMMAND" with nTimeoutMs to finish. What it prints
    // reaches this process's standard error when it is done (never a
    // response this process writes); it may print up to a pipe's capacity
    // (64 KiB) before it must end. 0 started; -1 not.
    int Start(const char* pszCommand, int nTimeoutMs);
    // Writes every byte, waiting while the pipe is full, but not past the
    // deadline. 0 all written; -1 not: the command stopped reading or time ran out.
    int Write(const char* pData, int nLength);
    // Closes the input and waits for the shell until the deadline; if it is
    // still there then, ends its group (TERM, KILL after nGraceMs) and reaps
    // it. What the shell leaves running after it exited in time is left
    // alone (a mail server's background delivery). The shell's wait status,
    // or -1 when it had to be ended, nothing runs or it could not be waited for.
    int Finish();
};

#endif
