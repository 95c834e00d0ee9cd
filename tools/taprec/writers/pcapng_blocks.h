// The blocks of a pcapng file, as taprec writes them: one section, one
// interface a port, one packet a burst.  Pure encoding, so the bytes are
// tested on their own; the writer (pcapng.h) decides what goes in them.
//
// Contract:
//  - Every function appends one whole block to `out`, little-endian, its
//    total length at both ends, the body and every option padded to 32
//    bits with zeros, the options closed by opt_endofopt.  An empty option
//    value is left out (a zero-length option says nothing).
//  - sectionHeader() gives no section length (-1): the file is written
//    as it grows and the length is not known until it ends.
//  - interfaceDescription() has no snapshot limit (snaplen 0) and tells
//    the time-stamp resolution (if_tsresol) as a power of ten; a resolution
//    of 6 (microseconds, the format's default) is still written, so a
//    reader never has to guess.
//  - enhancedPacket() takes the time as units of that resolution since
//    the Unix epoch, a comment (opt_comment) when one is given, and the
//    packet's flags (epb_flags) when not 0: kInbound or kOutbound in its
//    direction bits.
//  - An option value past an option's 16-bit length is cut to fit (a
//    device path or comment never comes near it).  A packet is written
//    whole: the writer keeps them to kMaxPacket bytes, which every reader
//    takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace taprec::pcapng {

inline constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescription = 0x00000001;
inline constexpr std::uint32_t kEnhancedPacket = 0x00000006;
inline constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;

// Raw bytes with no link-layer header at all.  The format has no link type
// for a serial line's bytes with nothing around them; the first of the
// types kept for private use is the one readers show as plain data, and
// the dissector the package installs shows as taprec's.  The choice, and
// any other packet kind added later, is told in docs/pcapng.md.
inline constexpr std::uint16_t kLinkTypeUser0 = 147;
// A Modbus RTU frame a packet, from its slave address to its CRC: the
// dissector the package installs hands it to Wireshark's own Modbus RTU
// dissector (docs/pcapng.md).
inline constexpr std::uint16_t kLinkTypeUser1 = 148;

// epb_flags' direction bits.
inline constexpr std::uint32_t kInbound = 1;
inline constexpr std::uint32_t kOutbound = 2;

// Readers refuse packets past 256 KiB; a burst longer than this goes in
// several packets, each with its own first byte's time.
inline constexpr std::size_t kMaxPacket = 65536;

struct Section {
    std::string_view comment{};   // opt_comment
    std::string_view hardware{};  // shb_hardware
    std::string_view os{};        // shb_os
    std::string_view userAppl{};  // shb_userappl
    std::string_view more{};      // a second opt_comment
};

struct Interface {
    std::uint16_t linkType = kLinkTypeUser0;
    std::string_view name{};         // if_name
    std::string_view description{};  // if_description
    std::uint64_t speed = 0;         // if_speed, bits per second (0: left out)
    std::uint8_t tsresol = 9;        // if_tsresol, 10^-tsresol seconds
    std::string_view comment{};      // opt_comment
};

void sectionHeader(std::string& out, const Section& section);
void interfaceDescription(std::string& out, const Interface& interface);
void enhancedPacket(std::string& out, std::uint32_t interfaceId,
                    std::uint64_t timestamp, std::span<const std::uint8_t> data,
                    std::string_view comment = {}, std::uint32_t flags = 0);

}  // namespace taprec::pcapng
