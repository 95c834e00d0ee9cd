// The settings of one serial line: its rate and character format, and the
// queue sizes a port is opened with.  Plain values, the one type the
// serial layer opens ports with, taprec records and writes with and
// linesim paces its tap by; it knows nothing of termios or of a device.
//
// Contract:
//  - A Parity is one value however it is spelled: by OpenComConfig's code
//    (0 none, 1 odd, 2 even, 3 mark, 4 space; Parity::even) or by the
//    letter a line's text has ("10400 8E1": n, o, e, m, s, either case),
//    and compares equal to either spelling of itself.  Any other code is
//    kept as given (the serial layer's validate() refuses it, naming it);
//    any other letter is the code -1.  code() and letter() (lower case;
//    '?' for a code without one) read it back; parityNamed() takes the
//    names "none", "odd", "even", "mark" and "space", nothing else.
//  - frameBits(): the start, data, parity (none: 0) and stop bits of one
//    character; byteTime(): the nanoseconds one character takes on the
//    wire at `baud`, rounded down (0 for a rate of 0 or less).
//  - Nothing checks ranges here; the queue sizes mean nothing off the
//    ports.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace rte {

class Parity {
public:
    enum Code : int { none = 0, odd = 1, even = 2, mark = 3, space = 4 };

    constexpr Parity() = default;
    constexpr Parity(Code c) : code_(c) {}
    constexpr Parity(int code) : code_(code) {}
    constexpr Parity(char letter) : code_(codeOf(letter)) {}

    constexpr int code() const { return code_; }
    constexpr char letter() const {
        return code_ >= 0 && code_ <= 4 ? kLetters[code_] : '?';
    }
    friend constexpr bool operator==(Parity a, Parity b) {
        return a.code_ == b.code_;
    }
    friend std::ostream& operator<<(std::ostream& out, Parity p) {
        return out << p.letter();
    }

private:
    static constexpr char kLetters[] = "noems";
    static constexpr int codeOf(char c) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        for (int k = 0; k < 5; ++k)
            if (kLetters[k] == lower) return k;
        return -1;
    }
    int code_ = none;
};

constexpr std::optional<Parity> parityNamed(std::string_view name) {
    constexpr std::string_view kNames[] = {"none", "odd", "even", "mark",
                                           "space"};
    for (int k = 0; k < 5; ++k)
        if (kNames[k] == name) return Parity(k);
    return std::nullopt;
}

struct LineSettings {
    long baud = 9600;
    Parity parity = Parity::none;
    int dataBits = 8;
    int stopBits = 1;
    int inputQueue = 512;  // the port's, in bytes
    int outputQueue = 512;

    bool operator==(const LineSettings&) const = default;

    constexpr int frameBits() const {
        return 1 + dataBits + (parity == Parity::none ? 0 : 1) + stopBits;
    }
    constexpr std::int64_t byteTime() const {
        return baud > 0 ? std::int64_t{1'000'000'000} * frameBits() / baud : 0;
    }
};

}  // namespace rte
