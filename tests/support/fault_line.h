// Helpers for runs that break a line under a running program: a device
// name that can be pulled out and plugged in again, the CPU time a child
// has used, and stopping a child where it stands.
//
// Contract:
//  - DeviceLink makes DIR/NAME a symbolic link to a device, the name a
//    USB adapter would have; ok() is false (why() says) when it could not.
//    pull() removes the name: opening it then fails with ENOENT.  plug()
//    makes the name point at another device, replacing it in one step
//    (rename over the old link).  The destructor removes the name.
//  - cpuTicks() is the user + system time of every thread of process
//    `pid` so far, in clock ticks (ticksPerSecond() a second), read from
//    /proc/PID/stat; -1 when it cannot be read.
//  - procState() is the state letter of /proc/PID/stat ('T' when
//    stopped); 0 when it cannot be read.
//  - blockedSyscall() is the number of the system call task `tid` (a
//    process, or a thread of this one) is blocked in, from
//    /proc/TID/syscall; -2 when it is running or that cannot be read.
//    waitBlockedIn() looks (every 1 ms, up to 10 s: no event tells of it)
//    until it is blocked in `syscall`, and has blocked since its
//    voluntarySwitches() count was `switchesAfter` when that is not -1 (a
//    reader that took what it waited for and waits again, not the wait it
//    was in already); false when it never was.
//  - stopChild() sends SIGSTOP and waits until the process has stopped:
//    in waitid() for a child of this process (its stop left to be seen
//    again), else looking at /proc every 1 ms for up to 5 s.  It is false
//    when the signal failed or the child ended instead.  continueChild()
//    sends SIGCONT, false when it could not.
//  - isPortWait() is true for the system calls a serial port's read waits
//    in (epoll_pwait2, or ppoll where epoll cannot be had);
//    waitInPortWait() is waitBlockedIn() for any of them.
//  - zeroTimeLook() is true when stopped task `tid` shows one of those
//    calls with a time-out of zero: a look that gave nothing, stopped on
//    its way out (a stopped task shows the call it last made until it
//    runs again), which the reader will not repeat.  False for a wait with
//    time left or none (that one is cut short by the stop and waited
//    again), for any other call, and when the time-out cannot be read
//    from /proc/TID/mem.
#pragma once

#include <string>

namespace rte::test {

class DeviceLink {
public:
    DeviceLink(const std::string& dir, const std::string& name,
               const std::string& device);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    bool ok() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }
    bool pull();
    bool plug(const std::string& device);

private:
    std::string path_;
    std::string why_;
};

long long cpuTicks(int pid);
long ticksPerSecond();
char procState(int pid);
long blockedSyscall(int tid);
long voluntarySwitches(int tid);
bool waitBlockedIn(int tid, long syscall, long switchesAfter = -1);
bool isPortWait(long syscall);
bool waitInPortWait(int tid, long switchesAfter = -1);
bool zeroTimeLook(int tid);
bool stopChild(int pid);
bool continueChild(int pid);

}  // namespace rte::test
