// SIGINT and SIGTERM turned into a call on the event loop's thread, so the
// program ends the orderly way (the loop returns, main closes its ports).
//
// Contract:
//  - While an object lives, SIGINT and SIGTERM write one byte to a pipe (the
//    only thing the handler does) and `onSignal` runs on the loop's thread.
//  - The previous handlers come back when the object is destroyed.
//  - Only one may live at a time; create() returns null with `why` set when
//    one already lives or the pipe cannot be made.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace rte::ui::qt {

class QuitSignals : public QObject {
public:
    static std::unique_ptr<QuitSignals> create(
        std::function<void(int)> onSignal, std::string& why);
    ~QuitSignals() override;

private:
    QuitSignals() = default;
    void readPipe();

    std::function<void(int)> onSignal_;
    int fds_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction oldInt_ {
    }, oldTerm_{};
};

}  // namespace rte::ui::qt
