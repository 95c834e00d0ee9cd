// A pseudo-terminal pair for tests: the slave path stands for a serial
// port device, the master end is "the other end of the line".
//
// Contract:
//  - ok() is false when no pair could be made (why() tells); the test
//    should then fail, not pass.
//  - The pair keeps one slave descriptor of its own open, so the line
//    stays up while the code under test opens and closes the slave path,
//    and so the test can look at the slave's queue.
//  - masterAttr() reads the line's termios from the master end (on Linux
//    the master answers with the slave's settings); lineRate() reads the
//    rate the driver holds through termios2.
//  - waitSlaveQueue() waits for the line's handing over of bytes to the
//    slave end (epoll, edge-triggered), never spinning.
//  - deliver() is write() and then waitSlaveQueue() for those bytes on top
//    of what the slave held before: afterwards they are all at the port,
//    so a read there (with no other reader of the slave) can take them.
//  - stty() runs `stty -F DEVICE ARGS...` in a process of its own, as
//    another program changing a line's settings would; true when it
//    exited 0.  The child only execs (its arguments are made before the
//    fork), so it is safe while the test runs threads.
#pragma once

#include <termios.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rte::test {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& why() const { return why_; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    const std::string& slavePath() const { return path_; }

    // Writes all bytes into the line (they arrive at the slave end).
    bool write(std::string_view bytes);
    bool write(std::span<const unsigned char> bytes);
    // Writes all bytes and waits until the slave end holds them.
    bool deliver(std::string_view bytes, int ms = 2000);
    bool deliver(std::span<const unsigned char> bytes, int ms = 2000);
    // Waits until the slave end holds `count` bytes; false after `ms`.
    bool waitSlaveQueue(int count, int ms = 2000);
    // Bytes waiting at the slave end (FIONREAD), negative on error.
    int slaveQueue() const;
    // Reads what the slave end sent, waiting up to `ms` for the first byte.
    std::string readMaster(int ms);
    // Closes the master end: the line hangs up for the slave.
    void hangUp();

    std::optional<termios> masterAttr() const;
    std::optional<unsigned> lineRate() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string why_;
};

bool stty(const std::string& device, std::initializer_list<const char*> args);

// The rate termios2 reports for a terminal descriptor (c_ospeed).
std::optional<unsigned> readLineRate(int fd);

}  // namespace rte::test
