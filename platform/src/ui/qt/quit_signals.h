// SIGINT and SIGTERM as a call on the event loop's thread: the signal pipe
// (util/signal_pipe.h) watched by a socket notifier of the Qt loop.
//
// Contract:
//  - While an object lives, SIGINT and SIGTERM write one byte to the pipe
//    (the only thing the handler does) and `onSignal` runs on the loop's
//    thread, once per signal.
//  - The previous handlers come back when the object is destroyed.
//  - Only one may live at a time; create() returns null with `why` set when
//    one already lives or the pipe cannot be made.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "util/signal_pipe.h"

class QSocketNotifier;

namespace rte::ui::qt {

class QuitSignals : public QObject {
public:
    static std::unique_ptr<QuitSignals> create(std::function<void()> onSignal,
                                               std::string& why);
    ~QuitSignals() override;

private:
    QuitSignals() = default;
    void readPipe();

    std::function<void()> onSignal_;
    std::unique_ptr<util::SignalPipe> pipe_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace rte::ui::qt
