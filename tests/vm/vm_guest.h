// One boot of a small virtual machine whose serial lines the test plays:
// the kernel's own drivers (8250 in front of the emulator's 16550s, or
// ftdi_sio in front of its FTDI adapters) between our programs and a far
// end that is this process.  Nothing on the host's own devices is touched.
//
// Contract:
//  - unavailable() says in one line why no guest can boot here (no
//    emulator, no kernel fetched, no static busybox, no built programs),
//    or is empty.  A test skips with that line.
//  - A Guest boots Debian's kernel with an initramfs of busybox, the
//    programs of the build (duotap, divport, taprec, stripped, with their
//    resource files and libraries) and the case: `caseScript` becomes
//    /case.sh, run by the guest's init with the console as its standard
//    output, between the marks "@@vm begin" and "@@vm end STATUS"; `files`
//    are laid beside it (path relative to /).  The guest powers off after
//    the case, once finish() has answered its end mark.
//  - The lines: with Lines::uart, the guest's COM1 and COM2 are the
//    16550s at 0x3f8 and 0x2f8 (/dev/ttyS0, /dev/ttyS1); with Lines::ftdi
//    they are two FTDI adapters on an xHCI bus (/dev/ttyUSB0, /dev/ttyUSB1;
//    the UARTs at 0x3f8 and 0x2f8 are there too, with nothing behind
//    them).  The console is the third UART (/dev/ttyS2) at kConsoleBaud,
//    a rate no case asks for, so the emulator's rate trace tells it apart.
//  - Each line's far end is this process's connection to a unix socket
//    the emulator listens on; the emulator speaks telnet there, so a break can
//    be sent (IAC BREAK) and a 0xff is doubled by send() and undone in what was
//    received.
//  - Every wait (awaitConsole, pump, finish) polls the console and both far
//    ends together, so what the guest transmits is always taken, never
//    left to block it; nothing sleeps blindly.  A wait ends early, false,
//    when the emulator ends.
//  - send() puts bytes on a line as one write; pace() puts them one a
//    `gapUs` apart, as a sender at that rate would.
//  - rates() are the rates the emulated UARTs computed from their divisor
//    latches (trace event serial_update_parameters), in order, the
//    console's left out; adapterRates() the rates the FTDI model was set
//    to (usb_serial_set_baud).
//  - The folder (sockets, initramfs, trace, emulator log) is removed by
//    the destructor, which also ends an emulator still running.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rte::test::vm {

enum class Lines { uart, ftdi };

inline constexpr int kConsoleBaud = 38400;

struct Boot {
    Lines lines = Lines::uart;
    std::string caseScript;
    std::map<std::string, std::string> files;
};

std::string unavailable();

class Guest {
public:
    explicit Guest(Boot boot);
    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    // Builds the initramfs and starts the emulator; false with why().
    bool start();
    const std::string& why() const { return why_; }

    // Waits until the console holds `needle` at or after offset `from`;
    // the offset just past it in *at when given.
    bool awaitConsole(std::string_view needle, int timeoutMs,
                      std::size_t from = 0, std::size_t* at = nullptr);
    // Takes what comes for `ms` milliseconds.
    void pump(int ms);
    bool send(int com, const std::vector<std::uint8_t>& bytes);
    bool pace(int com, const std::vector<std::uint8_t>& bytes, int gapUs);
    bool sendBreak(int com);
    // How many bytes sent on line `com` the emulator has not taken yet: it
    // takes them only as its UART's receive FIFO has room, so a far end
    // that sends only when this is 0 talks as a line does, never piling
    // up more than the UART could hold while the port is closed.
    std::size_t unread(int com) const;
    // A line typed on the guest's console (a case's `read` takes it).
    bool tell(std::string_view line);

    // Waits for the case's end mark, answers it (the guest powers off
    // once its console has given out all before it) and waits for the
    // emulator's end.
    bool finish(int timeoutMs = 120000);

    const std::string& console() const { return console_; }
    // The case's own output (between the marks, carriage returns gone).
    std::string caseOutput() const;
    int caseStatus() const;  // -1 when the end mark never came
    const std::vector<std::uint8_t>& received(int com) const {
        return received_[com == 2 ? 1 : 0];
    }
    std::vector<long> rates() const;
    // The trace's serial_update_parameters lines, the console's left out.
    std::vector<std::string> rateLines() const;
    std::vector<long> adapterRates() const;
    // The console, the emulator's log and what it was started with.
    std::string describe() const;

private:
    bool pollOnce(int timeoutMs);
    bool writeAll(int fd, const std::uint8_t* p, std::size_t n);
    std::vector<std::string> traceLines(std::string_view event) const;

    Boot boot_;
    std::string dir_, why_, console_, command_;
    std::vector<std::uint8_t> received_[2];
    int telnetState_[2] = {0, 0};
    int fd_[3] = {-1, -1, -1};  // COM1, COM2, console
    int pid_ = -1;
    int exitStatus_ = -1;
};

// The lines of `text` with a carriage return before the line end removed.
std::vector<std::string> lines(const std::string& text);
// "@@NAME VALUE" lines of a case's output: the value of the last one.
std::string mark(const std::string& out, std::string_view name);

}  // namespace rte::test::vm
