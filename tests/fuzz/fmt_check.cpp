// Fmt (through FmtArgs, as the programs reach it) on arbitrary formats and
// sources.  The input is coded as
//   byte 0            the target size (255: a large target of 4096 bytes)
//   bytes to a zero   the format
//   then, up to 16 times, a source: a tag byte, then by tag % 3
//     0  an integer of the next 8 bytes
//     1  a double of the next 8 bytes
//     2  a string: a length byte, then that many bytes
// The result is compared with a plain reading of the grammar in fmt.h
// worked with snprintf, and guard bytes after the target must stay as
// they were.
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform.h"
#include "util/fmt.h"

namespace rte::fuzz {

namespace {

constexpr std::size_t kGuard = 32;
constexpr unsigned char kGuardByte = 0xA5;

struct Input {
    std::size_t size = 0;
    std::string format;
    std::vector<std::string> strings;  // keeps the bytes string sources view
    std::vector<FmtArg> args;
};

Input decode(Bytes data) {
    Input in;
    std::size_t i = 0;
    if (i < data.size()) {
        in.size = data[i] == 255 ? 4096 : data[i];
        ++i;
    }
    while (i < data.size() && data[i] != 0) in.format += char(data[i++]);
    if (i < data.size()) ++i;  // the zero
    auto take8 = [&](unsigned char* out) {
        std::memset(out, 0, 8);
        for (int k = 0; k < 8 && i < data.size(); ++k) out[k] = data[i++];
    };
    in.strings.reserve(16);
    while (i < data.size() && in.args.size() < 16) {
        const int tag = data[i++] % 3;
        unsigned char b[8];
        if (tag == 0) {
            long long v;
            take8(b);
            std::memcpy(&v, b, 8);
            in.args.emplace_back(v);
        } else if (tag == 1) {
            double v;
            take8(b);
            std::memcpy(&v, b, 8);
            in.args.emplace_back(v);
        } else {
            std::size_t n = i < data.size() ? data[i++] : 0;
            if (n > data.size() - i) n = data.size() - i;
            in.strings.emplace_back(reinterpret_cast<const char*>(&data[i]), n);
            i += n;
            in.args.emplace_back(std::string_view(in.strings.back()));
        }
    }
    return in;
}

// The grammar of fmt.h read the plain way: the expected code and text.
int expected(const Input& in, std::string& out) {
    if (in.size == 0) return rte::kTooLong;
    const std::string& f = in.format;
    if (f.compare(0, 3, "%s<") != 0) return rte::kBadFormat;
    std::size_t next = 0;
    for (std::size_t i = 3; i < f.size();) {
        if (f[i] != '%') {
            out += f[i++];
            continue;
        }
        if (i + 1 >= f.size()) return rte::kBadFormat;
        const char conv = f[i + 1];
        i += 2;
        if (conv == '%') {
            out += '%';
            continue;
        }
        if (next >= in.args.size()) return rte::kBadFormat;
        const FmtArg& a = in.args[next++];
        char num[512];
        if (conv == 'd' || conv == 'i') {
            const auto* v = std::get_if<long long>(&a);
            if (!v) return rte::kBadFormat;
            std::snprintf(num, sizeof num, "%lld", *v);
            out += num;
        } else if (conv == 'f') {
            int precision = 6;
            if (i < f.size() && f[i] == '[') {
                // "[p" one or two digits "]", at most 15
                std::size_t j = i + 2;
                int n = 0;
                if (f.compare(i, 2, "[p") != 0) return rte::kBadFormat;
                while (j < f.size() && j < i + 4 && f[j] >= '0' && f[j] <= '9')
                    n = n * 10 + (f[j++] - '0');
                if (j == i + 2 || j >= f.size() || f[j] != ']' || n > 15)
                    return rte::kBadFormat;
                precision = n;
                i = j + 1;
            }
            double v;
            if (const auto* d = std::get_if<double>(&a))
                v = *d;
            else if (const auto* k = std::get_if<long long>(&a))
                v = static_cast<double>(*k);
            else
                return rte::kBadFormat;
            std::snprintf(num, sizeof num, "%.*f", precision, v);
            out += num;
        } else if (conv == 's') {
            const auto* s = std::get_if<std::string_view>(&a);
            if (!s) return rte::kBadFormat;
            out += *s;
        } else {
            return rte::kBadFormat;
        }
    }
    if (next != in.args.size()) return rte::kBadFormat;
    if (out.size() >= in.size) return rte::kTooLong;
    return static_cast<int>(out.size());
}

}  // namespace

std::string checkFmt(Bytes data) {
    const Input in = decode(data);
    std::vector<char> buffer(in.size + kGuard, static_cast<char>(kGuardByte));
    const int r =
        FmtArgs(std::span<char>(buffer.data(), in.size), in.format, in.args);
    for (std::size_t k = in.size; k < buffer.size(); ++k)
        if (static_cast<unsigned char>(buffer[k]) != kGuardByte)
            return "wrote past the end of a target of " +
                   std::to_string(in.size) + " bytes";
    std::string want;
    const int code = expected(in, want);
    if (r != code)
        return "result " + std::to_string(r) + ", the grammar gives " +
               std::to_string(code);
    if (r >= 0) {
        if (buffer[static_cast<std::size_t>(r)] != '\0')
            return "result not ended by a zero";
        if (std::memcmp(buffer.data(), want.data(), want.size()) != 0)
            return "text differs from the grammar's";
    } else if (in.size > 0 && buffer[0] != '\0') {
        return "a refusal did not leave \"\" in the target";
    }
    return {};
}

}  // namespace rte::fuzz
