// The player thread: puts a scenario on the line until stopped.
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "linesim.h"

namespace linesim {

namespace {

// A write that finds the line this far behind its schedule (it waited for
// a full buffer) starts the schedule afresh instead of rushing to catch up.
constexpr auto kResync = std::chrono::milliseconds(50);

}  // namespace

Player::Player(Line& line, Scenario scenario, std::function<void()> onFailure,
               std::function<void()> onPlayed)
    : line_(line),
      scenario_(std::move(scenario)),
      onFailure_(std::move(onFailure)),
      onPlayed_(std::move(onPlayed)),
      thread_(&Player::run, this) {}

Player::~Player() { stop(); }

void Player::stop() {
    stop_.fire();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
    }
}

std::string Player::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void Player::fail(std::string why) {
    {
        std::lock_guard lock(mutex_);
        error_ = std::move(why);
    }
    if (onFailure_) onFailure_();
}

void Player::run() {
    if (stop_.fd() < 0) {
        fail(std::string("eventfd: ") + std::strerror(errno));
        return;
    }
    // Byte slots are about a millisecond at K-line rates; the default timer
    // slack (50 us) is fine, but keep it small for faster rates.
    prctl(PR_SET_TIMERSLACK, 10'000UL, 0, 0, 0);
    switch (scenario_.kind) {
        case Kind::kline:
        case Kind::replay:
            playBursts();
            break;
        case Kind::flood:
            playFlood();
            break;
        case Kind::recording:
            if (waitForStart()) playRecording();
            break;
        case Kind::silent:
            stop_.wait();
            break;
    }
}

void Player::playBursts() {
    auto next = Clock::now();
    for (unsigned round = 0; !stop_.fired(); ++round) {
        std::vector<Burst> bursts =
            scenario_.kind == Kind::kline
                ? klineRound(scenario_.baud, round)
                : replayRound(scenario_.records, scenario_.baud, round);
        if (bursts.empty()) {
            stop_.wait();
            return;
        }
        for (const Burst& b : bursts) {
            next += b.gap;
            std::size_t i = 0;
            while (i < b.bytes.size()) {
                if (!stop_.sleepUntil(next)) return;
                // Every byte whose slot has come goes in one write, so a late
                // wake-up does not stretch the burst.
                std::size_t due = b.pause.count() > 0 ? 1 : b.bytes.size() - i;
                if (b.perByte.count() > 0) {
                    auto late = (Clock::now() - next) / b.perByte;
                    if (static_cast<std::size_t>(late) + 1 < due) {
                        due = static_cast<std::size_t>(late) + 1;
                    }
                }
                std::string why;
                std::span<const std::uint8_t> part(b.bytes.data() + i, due);
                if (!line_.write(b.com, part, &stop_, why)) {
                    if (!stop_.fired()) fail(why);
                    return;
                }
                written_[b.com == 2] += due;
                i += due;
                next += b.perByte * static_cast<long>(due);
                // A pause is counted from the byte as written: a byte
                // written late does not shorten the silence after it.
                if (i < b.bytes.size() && b.pause.count() > 0)
                    next = std::max(next + b.pause,
                                    Clock::now() + b.perByte + b.pause);
                if (Clock::now() - next > kResync) next = Clock::now();
            }
        }
    }
}

bool Player::waitForStart() {
    const int fd = scenario_.startFd;
    if (fd < 0) return true;
    char chunk[256];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail(std::string("poll: ") + std::strerror(errno));
            return false;
        }
        if (stop_.fired()) return false;
        if (p[0].revents == 0) continue;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The end of the input starts it too, so a replay fed from nothing
        // (</dev/null) plays at once; so does an input that fails.
        if (n <= 0 || std::memchr(chunk, '\n', static_cast<std::size_t>(n))) {
            return true;
        }
    }
}

void Player::playRecording() {
    recording::CsvReader& reader = *scenario_.recording;
    const auto start = Clock::now();
    auto due = [&](const recording::Row& r) {
        return start + Nanos(r.time > 0 ? r.time : 0);
    };
    std::vector<std::uint8_t> run;
    recording::Row row;
    bool have = reader.next(row);
    while (have) {
        if (!stop_.sleepUntil(due(row))) return;
        // Every byte of this port that is due by now goes in one write, so a
        // late wake-up does not push the bytes after it later still.
        const int com = row.port;
        run.assign(1, row.byte);
        const auto now = Clock::now();
        while ((have = reader.next(row)) && row.port == com &&
               due(row) <= now) {
            run.push_back(row.byte);
        }
        std::string why;
        if (!line_.write(com, run, &stop_, why)) {
            if (!stop_.fired()) fail(why);
            return;
        }
        written_[com == 2] += run.size();
    }
    if (!reader.fault().empty()) {
        // The file changed under us after it was checked.
        fail(reader.fault());
        return;
    }
    if (onPlayed_) onPlayed_();
    stop_.wait();
}

void Player::playFlood() {
    // Twice 0..255, so any start offset gives 256 bytes that keep cycling.
    std::array<std::uint8_t, 512> pattern{};
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        pattern[k] = static_cast<std::uint8_t>(k);
    }
    std::size_t pos[2] = {0, 0};
    while (!stop_.fired()) {
        bool progress = false;
        for (int c = 0; c < 2; ++c) {
            ssize_t n =
                ::write(line_.lineFd(c + 1), pattern.data() + pos[c], 256);
            if (n > 0) {
                pos[c] = (pos[c] + static_cast<std::size_t>(n)) % 256;
                written_[c] += static_cast<std::uint64_t>(n);
                progress = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK &&
                       errno != EINTR) {
                fail("COM" + std::to_string(c + 1) + " line (" +
                     line_.device(c + 1) + "): " + std::strerror(errno));
                return;
            }
        }
        if (progress) continue;
        // Both ports' buffers are full: wait for room on either line.
        pollfd p[3] = {{line_.lineFd(1), POLLOUT, 0},
                       {line_.lineFd(2), POLLOUT, 0},
                       {stop_.fd(), POLLIN, 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR) {
            fail(std::string("poll: ") + std::strerror(errno));
            return;
        }
        for (int c = 0; c < 2; ++c) {
            const short ev = p[c].revents;
            if ((ev & (POLLERR | POLLNVAL)) ||
                ((ev & POLLHUP) && !(ev & POLLOUT))) {
                fail("COM" + std::to_string(c + 1) + " line (" +
                     line_.device(c + 1) + "): device error or hang-up");
                return;
            }
        }
    }
}

}  // namespace linesim
