/*
 * Encodes pcapng blocks into a byte string, with no file access and no state kept between calls.
 * Each public function builds its block in a string of its own through start(), adds fixed fields
 * and options, and lets finish() fill in the length and append the result to the caller's buffer.
 * A reader needs the section header first, then the interfaces, then the packets that refer to
 * them by index.
 */
#include "writers/pcapng_blocks.h"

#include <algorithm>
#include <cstring>

namespace taprec::pcapng {

namespace {

constexpr std::uint16_t kOptEnd = 0;
constexpr std::uint16_t kOptComment = 1;
// Codes from 2 up mean something only within their kind of block: 2 is the flags in a packet, the
// hardware in a section and the name in an interface. Comment and end are common to all.
constexpr std::uint16_t kOptEpbFlags = 2;
constexpr std::uint16_t kShbHardware = 2;
constexpr std::uint16_t kShbOs = 3;
constexpr std::uint16_t kShbUserAppl = 4;
constexpr std::uint16_t kIfName = 2;
constexpr std::uint16_t kIfDescription = 3;
constexpr std::uint16_t kIfSpeed = 8;
constexpr std::uint16_t kIfTsresol = 9;

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Shifting gives the low byte first on any host: 0x1A2B3C4D goes out as 4D 3C 2B 1A.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

void put64(std::string& out, std::uint64_t v) {
    put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    put32(out, static_cast<std::uint32_t>(v >> 32));
}

void pad(std::string& out) {
    while (out.size() % 4 != 0) out.push_back('\0');
}

void option(std::string& out, std::uint16_t code, std::string_view value) {
    if (value.empty()) return;
    // The length field is 16 bits; keep the padded value under it too.
    value = value.substr(0, std::min<std::size_t>(value.size(), 0xFFFC));
    // The length written is that of the value without its padding. Five characters give 4 bytes of
    // header, 5 of value and 3 zeros, 12 in all.
    put16(out, code);
    put16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    pad(out);
}

// A block is built on its own, so its padding counts from its own start
// whatever `out` held before, and its length is known when it goes out.
std::string start(std::uint32_t type) {
    std::string block;
    put32(block, type);
    put32(block, 0);  // the length, once known
    return block;
}

void finish(std::string& out, std::string& block) {
    pad(block);
    // The 4 added are the closing length field, not yet in the block. With 36 bytes so far, 40 is
    // written both at the end and over the placeholder at offset 4.
    const auto length = static_cast<std::uint32_t>(block.size() + 4);
    put32(block, length);
    std::string field;
    put32(field, length);
    std::memcpy(block.data() + 4, field.data(), 4);
    out.append(block);
}

void endOptions(std::string& out) {
    put16(out, kOptEnd);
    put16(out, 0);
}

}  // namespace

void sectionHeader(std::string& out, const Section& section) {
    std::string b = start(kSectionHeader);
    put32(b, kByteOrderMagic);
    put16(b, 1);  // major version
    put16(b, 0);  // minor version
    put64(b, ~std::uint64_t{0});
    option(b, kOptComment, section.comment);
    option(b, kShbHardware, section.hardware);
    option(b, kShbOs, section.os);
    option(b, kShbUserAppl, section.userAppl);
    option(b, kOptComment, section.more);
    endOptions(b);
    finish(out, b);
}

void interfaceDescription(std::string& out, const Interface& interface) {
    std::string b = start(kInterfaceDescription);
    put16(b, interface.linkType);
    put16(b, 0);  // reserved
    put32(b, 0);  // snaplen: no limit
    option(b, kOptComment, interface.comment);
    option(b, kIfName, interface.name);
    option(b, kIfDescription, interface.description);
    // Tested here because option() drops only empty values, and a speed of 0 would be eight zero
    // bytes.
    if (interface.speed != 0) {
        std::string speed;
        put64(speed, interface.speed);
        option(b, kIfSpeed, speed);
    }
    const char tsresol = static_cast<char>(interface.tsresol);
    // The explicit length of 1 keeps a resolution of 0 from being read as an empty string.
    option(b, kIfTsresol, std::string_view(&tsresol, 1));
    endOptions(b);
    finish(out, b);
}

void enhancedPacket(std::string& out, std::uint32_t interfaceId,
                    std::uint64_t timestamp, std::span<const std::uint8_t> data,
                    std::string_view comment, std::uint32_t flags) {
    std::string b = start(kEnhancedPacket);
    put32(b, interfaceId);
    // The format wants the high half of the time first, unlike put64(), which writes the low half
    // first.
    put32(b, static_cast<std::uint32_t>(timestamp >> 32));
    put32(b, static_cast<std::uint32_t>(timestamp & 0xFFFFFFFFu));
    // Both lengths count the data without padding, which is how a reader knows where the packet
    // ends; they are equal because nothing is cut.
    put32(b, static_cast<std::uint32_t>(data.size()));  // captured
    put32(b, static_cast<std::uint32_t>(data.size()));  // on the line
    b.append(reinterpret_cast<const char*>(data.data()), data.size());
    pad(b);
    // With neither comment nor flags the block has no options and needs no end marker. Five data
    // bytes then make 8 + 20 + 8 + 4 = 40 bytes.
    if (!comment.empty() || flags != 0) {
        option(b, kOptComment, comment);
        if (flags != 0) {
            std::string v;
            put32(v, flags);
            option(b, kOptEpbFlags, v);
        }
        endOptions(b);
    }
    finish(out, b);
}

}  // namespace taprec::pcapng
