/*
 * Answers port accesses from two in-memory UART register sets, and links them to the serial ports
 * at three points: the line control read takes the open port's settings, the line status read
 * looks at its input queue, and a finished divisor sets its rate. inp() and outp() both go through
 * decode() and then look at DLAB in the stored line control value, since it decides what offsets 0
 * and 1 mean. A divisor takes effect in three steps: set DLAB, write a latch byte, clear DLAB.
 */
#include "portio/emulated_uart.h"

#include "serial/serial_ports.h"

namespace rte::portio {

namespace {

constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kEmptyBus = 0xFF;

enum : int {
    kData = 0,  // RBR/THR, DLL with DLAB
    kIer = 1,   // IER, DLM with DLAB
    kIir = 2,
    kLcr = 3,
    kMcr = 4,
    kLsr = 5,
    kMsr = 6,
    kScratch = 7,
};

}  // namespace

// Seven data bits, even parity and two stop bits give 0x02 | 0x18 | 0x04 = 0x1E; eight data bits,
// no parity and one stop bit give 0x03.
std::uint8_t EmulatedUarts::lineControlBits(const serial::LineSettings& s) {
    auto bits = static_cast<std::uint8_t>((s.dataBits - 5) & 0x03);
    if (s.stopBits == 2) bits |= 0x04;
    switch (s.parity.code()) {
        case serial::Parity::none:
            break;
        case serial::Parity::odd:
            bits |= 0x08;
            break;
        case serial::Parity::even:
            bits |= 0x18;
            break;
        case serial::Parity::mark:
            bits |= 0x28;
            break;
        case serial::Parity::space:
            bits |= 0x38;
            break;
    }
    return bits;
}

std::optional<EmulatedUarts::Register> EmulatedUarts::decode(
    std::uint16_t address) {
    if (address >= kCom1Base && address < kCom1Base + 8)
        return Register{1, address - kCom1Base};
    if (address >= kCom2Base && address < kCom2Base + 8)
        return Register{2, address - kCom2Base};
    return std::nullopt;
}

std::uint8_t EmulatedUarts::inp(std::uint16_t address) {
    const auto reg = decode(address);
    if (!reg) return kEmptyBus;
    const Uart& u = uarts_[static_cast<std::size_t>(reg->com - 1)];
    const bool dlab = (u.lcr & kDlab) != 0;
    switch (reg->offset) {
        case kData:
            return dlab ? u.dll : 0x00;
        case kIer:
            return dlab ? u.dlm : u.ier;
        case kIir:
            return 0x01;
        case kLcr: {
            // Bits 0-5 written by the program do not show while the port is open: after a write of
            // 0x80 on a port opened with 8 data bits, no parity and one stop bit, this reads 0x83.
            const auto open = ports_.openSettings(reg->com);
            if (!open) return u.lcr;
            return static_cast<std::uint8_t>(lineControlBits(*open) |
                                             (u.lcr & 0xC0));
        }
        case kMcr:
            return u.mcr;
        case kLsr:
            return ports_.inQueueLength(reg->com) > 0 ? 0x61 : 0x60;
        case kMsr:
            return 0x00;
        default:
            return u.scr;
    }
}

void EmulatedUarts::outp(std::uint16_t address, std::uint8_t value) {
    const auto reg = decode(address);
    if (!reg) return;
    Uart& u = uarts_[static_cast<std::size_t>(reg->com - 1)];
    const bool dlab = (u.lcr & kDlab) != 0;
    switch (reg->offset) {
        case kData:
            if (dlab) {
                u.dll = value;
                u.divisorWritten = true;
            }
            break;
        case kIer:
            if (dlab) {
                u.dlm = value;
                u.divisorWritten = true;
            } else {
                u.ier = value & 0x0F;
            }
            break;
        case kLcr:
            writeLineControl(reg->com, u, value);
            break;
        case kMcr:
            u.mcr = value & 0x1F;
            break;
        case kScratch:
            u.scr = value;
            break;
        default:
            break;  // FCR, LSR, MSR: nothing to keep
    }
}

void EmulatedUarts::writeLineControl(int com, Uart& u, std::uint8_t value) {
    const bool wasSet = (u.lcr & kDlab) != 0;
    u.lcr = value;
    if (!wasSet || (value & kDlab) || !u.divisorWritten) return;
    // Cleared before the checks below, so a divisor that is zero or declined is not tried again at
    // the next clearing of DLAB.
    u.divisorWritten = false;
    // Both bytes keep their last value, so writing one of them pairs it with the old other. DLM
    // 0x01 and DLL 0x80 make 384, and (115200 + 192) / 384 gives 300 baud.
    const long divisor = (static_cast<long>(u.dlm) << 8) | u.dll;
    if (divisor == 0) return;  // no rate: a real UART would stop
    if (takesRate_ && !takesRate_(com)) return;
    // The rate setter refuses a port that is not open: it keeps the latch.
    ports_.setLineRate(com, (kUartClock + divisor / 2) / divisor);
}

}  // namespace rte::portio
