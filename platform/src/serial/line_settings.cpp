#include "serial/line_settings.h"

#include <array>
#include <cmath>
#include <utility>

namespace rte::serial {

namespace {

constexpr long long kMaxBaud =
    4294967295LL;  // what termios2 can carry (32 bits)
constexpr int kMaxQueue = 65536;

struct StandardRate {
    long baud;
    speed_t speed;
};

constexpr std::array kStandardRates{
    StandardRate{50, B50},           StandardRate{75, B75},
    StandardRate{110, B110},         StandardRate{134, B134},
    StandardRate{150, B150},         StandardRate{200, B200},
    StandardRate{300, B300},         StandardRate{600, B600},
    StandardRate{1200, B1200},       StandardRate{1800, B1800},
    StandardRate{2400, B2400},       StandardRate{4800, B4800},
    StandardRate{9600, B9600},       StandardRate{19200, B19200},
    StandardRate{38400, B38400},     StandardRate{57600, B57600},
    StandardRate{115200, B115200},   StandardRate{230400, B230400},
    StandardRate{460800, B460800},   StandardRate{500000, B500000},
    StandardRate{576000, B576000},   StandardRate{921600, B921600},
    StandardRate{1000000, B1000000}, StandardRate{1152000, B1152000},
    StandardRate{1500000, B1500000}, StandardRate{2000000, B2000000},
    StandardRate{2500000, B2500000}, StandardRate{3000000, B3000000},
    StandardRate{3500000, B3500000}, StandardRate{4000000, B4000000},
};

}  // namespace

std::optional<std::string> validate(const LineSettings& s) {
    if (s.baud < 1 || s.baud > kMaxBaud)
        return "baud rate " + std::to_string(s.baud) + " (must be positive)";
    if (s.parity.code() < 0 || s.parity.code() > 4)
        return "parity " + std::to_string(s.parity.code()) +
               " (0 none, 1 odd, 2 even, 3 mark, 4 space)";
    if (s.dataBits < 5 || s.dataBits > 8)
        return "data bits " + std::to_string(s.dataBits) + " (5 to 8)";
    if (s.stopBits != 1 && s.stopBits != 2)
        return "stop bits " + std::to_string(s.stopBits) + " (1 or 2)";
    if (s.inputQueue < 1 || s.inputQueue > kMaxQueue)
        return "input queue " + std::to_string(s.inputQueue) + " (1 to 65536)";
    if (s.outputQueue < 1 || s.outputQueue > kMaxQueue)
        return "output queue " + std::to_string(s.outputQueue) +
               " (1 to 65536)";
    return std::nullopt;
}

std::optional<speed_t> standardSpeed(long baud) {
    for (const auto& r : kStandardRates)
        if (r.baud == baud) return r.speed;
    return std::nullopt;
}

void makeRaw(termios& t, const LineSettings& s) {
    // What cfmakeraw does, plus no XON/XOFF, and every byte delivered as
    // it came.  IGNPAR would have a UART driver drop a byte with a parity
    // or framing error, IGNBRK a break; INPCK would have the line
    // discipline replace such a byte by 0x00 (or by a three-byte mark with
    // PARMRK, which also doubles every real 0xff and so makes the driver's
    // queue count more than a reader gets).  With all of them off a byte
    // with an error passes unchanged and a break arrives as 0x00; the
    // driver still counts the errors (TIOCGICOUNT).
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK |
                                        INPCK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | IUCLC | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON |
                                        ISIG | IEXTEN | ECHOCTL | ECHOKE);

    tcflag_t c = t.c_cflag;
    c &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB |
                                CRTSCTS);
    c |= CLOCAL | CREAD;
    switch (s.dataBits) {
        case 5:
            c |= CS5;
            break;
        case 6:
            c |= CS6;
            break;
        case 7:
            c |= CS7;
            break;
        default:
            c |= CS8;
            break;
    }
    switch (s.parity.code()) {
        case Parity::none:
            break;
        case Parity::odd:
            c |= PARENB | PARODD;
            break;
        case Parity::even:
            c |= PARENB;
            break;
        case Parity::mark:
            c |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::space:
            c |= PARENB | CMSPAR;
            break;
    }
    if (s.stopBits == 2) c |= CSTOPB;
    t.c_cflag = c;

    // With the descriptor non-blocking, VMIN 1 makes an empty line read
    // EAGAIN (VMIN 0 would read 0, indistinguishable from a hang-up) and
    // makes poll wake for the first byte.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

std::optional<RefusedSetting> notTaken(const LineSettings& s,
                                       const termios& got, unsigned rate,
                                       bool pty) {
    using What = RefusedSetting::What;
    termios want{};
    makeRaw(want, s);
    const tcflag_t size = want.c_cflag & CSIZE;
    if (!pty && (got.c_cflag & CSIZE) != size)
        return RefusedSetting{What::dataBits, s.dataBits};
    const tcflag_t parity = (pty ? 0 : PARENB) | PARODD | CMSPAR;
    if ((got.c_cflag & parity) != (want.c_cflag & parity))
        return RefusedSetting{What::parity, s.parity.code()};
    if ((got.c_cflag & CSTOPB) != (want.c_cflag & CSTOPB))
        return RefusedSetting{What::stopBits, s.stopBits};
    const double off =
        std::abs(static_cast<double>(rate) - static_cast<double>(s.baud));
    if (off > 0.03 * static_cast<double>(s.baud))
        return RefusedSetting{What::rate, s.baud, static_cast<long>(rate)};
    return std::nullopt;
}

std::string settingText(const RefusedSetting& r) {
    using What = RefusedSetting::What;
    const std::string n = std::to_string(r.asked);
    switch (r.what) {
        case What::nothing:
            return {};
        case What::dataBits:
            return n + " data bits";
        case What::parity: {
            static const char* const names[] = {"no parity", "odd parity",
                                                "even parity", "mark parity",
                                                "space parity"};
            return r.asked >= 0 && r.asked <= 4 ? names[r.asked]
                                                : "parity " + n;
        }
        case What::stopBits:
            return n + " stop bits";
        case What::rate:
            return r.runs ? n + " baud (it runs at " + std::to_string(*r.runs) +
                                ")"
                          : n + " baud";
    }
    return {};
}

void setHardwareHandshake(termios& t, bool on) {
    if (on)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
}

}  // namespace rte::serial
