/*
 * Expands a format that starts with "%s<" into a caller's buffer, taking the arguments in order,
 * one for each conversion except "%%". Text that does not fit only sets a flag and parsing goes
 * on, so a bad format is reported as such even when the result would also be too long. Either
 * failure leaves an empty string.
 */
#include "util/fmt.h"

#include <charconv>
#include <cstring>

namespace rte::util {

namespace {

// Appends to the target, refusing what would not leave room for the zero.
class Output {
public:
    explicit Output(std::span<char> t) : t_(t) {}
    // Takes a piece whole or not at all: with 4 bytes free "abc" goes in, "abcd" does not. Since
    // n_ stays below the buffer's size, the subtraction cannot wrap and finish() has its byte for
    // the zero; this needs a target that is not empty.
    bool put(std::string_view s) {
        if (s.size() >= t_.size() - n_) return false;
        std::memcpy(t_.data() + n_, s.data(), s.size());
        n_ += s.size();
        return true;
    }
    int finish() {
        t_[n_] = '\0';
        return static_cast<int>(n_);
    }

private:
    std::span<char> t_;
    std::size_t n_ = 0;
};

// Parses "[pN]" at the start of `rest`; -1 when it is not there or bad.
int parsePrecision(std::string_view rest, std::size_t& used) {
    if (rest.size() < 4 || rest.substr(0, 2) != "[p") return -1;
    std::size_t i = 2;
    int n = 0;
    while (i < rest.size() && i < 4 && rest[i] >= '0' && rest[i] <= '9')
        n = n * 10 + (rest[i++] - '0');
    if (i == 2 || i >= rest.size() || rest[i] != ']' || n > 15) return -1;
    used = i + 1;
    return n;
}

}  // namespace

int formatInto(std::span<char> target, std::string_view format,
               std::span<const FmtArg> args) {
    if (target.empty()) return kTooLong;
    auto refuse = [&](int code) {
        target[0] = '\0';
        return code;
    };
    constexpr std::string_view kHead = "%s<";
    if (format.substr(0, kHead.size()) != kHead) return refuse(kBadFormat);

    Output out(target);
    bool tooLong = false;
    std::size_t next = 0;  // next source
    std::string_view f = format.substr(kHead.size());
    while (!f.empty()) {
        const std::size_t pct = f.find('%');
        if (!out.put(f.substr(0, pct))) tooLong = true;
        if (pct == std::string_view::npos) break;
        if (pct + 1 >= f.size()) return refuse(kBadFormat);
        const char conv = f[pct + 1];
        f.remove_prefix(pct + 2);
        if (conv == '%') {
            if (!out.put("%")) tooLong = true;
            continue;
        }
        if (next >= args.size()) return refuse(kBadFormat);
        const FmtArg& a = args[next++];
        // At worst a sign, 309 digits, the point and 15 decimals: 326 characters, which holds only
        // while parsePrecision() stops at 15.
        char num[400];  // the longest fixed double (1.8e308, 15 decimals)
        std::to_chars_result r{};
        if (conv == 'd' || conv == 'i') {
            const auto* v = std::get_if<long long>(&a);
            if (!v) return refuse(kBadFormat);
            r = std::to_chars(num, num + sizeof num, *v);
        } else if (conv == 'f') {
            int precision = 6;
            std::size_t used = 0;
            // A bracket right after the f is read as a precision, never as text, so "%f[x" is a
            // bad format.
            if (!f.empty() && f.front() == '[') {
                precision = parsePrecision(f, used);
                if (precision < 0) return refuse(kBadFormat);
                f.remove_prefix(used);
            }
            double v;
            if (const auto* d = std::get_if<double>(&a))
                v = *d;
            else if (const auto* i = std::get_if<long long>(&a))
                v = static_cast<double>(*i);
            else
                return refuse(kBadFormat);
            r = std::to_chars(num, num + sizeof num, v,
                              std::chars_format::fixed, precision);
        } else if (conv == 's') {
            const auto* s = std::get_if<std::string_view>(&a);
            if (!s) return refuse(kBadFormat);
            if (!out.put(*s)) tooLong = true;
            continue;
        } else {
            return refuse(kBadFormat);
        }
        if (r.ec != std::errc() ||
            !out.put(
                std::string_view(num, static_cast<std::size_t>(r.ptr - num))))
            tooLong = true;
    }
    // Arguments left over are an error just like missing ones, and are checked before the length.
    if (next != args.size()) return refuse(kBadFormat);
    if (tooLong) return refuse(kTooLong);
    return out.finish();
}

}  // namespace rte::util
