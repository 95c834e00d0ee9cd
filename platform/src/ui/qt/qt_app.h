// Qt's side of the process: the QApplication, the Catalan catalogue of Qt's
// own texts, and the filter for the offscreen platform's notices.
//
// Contract:
//  - displayReachable() is false with `why` set when Qt would find no
//    display (Qt aborts the process then, so ask before making a QtApp).
//  - A QtApp makes the QApplication from its own copy of the arguments
//    unless one exists already (then it uses that one and never ends it);
//    it never quits Qt on the last window closed.  The destructor removes
//    the catalogue and ends the QApplication it made.
//  - A catalogue that cannot be loaded is reported once (kFileError) to
//    the diagnostics given (null: stderr); Qt's own texts then stay
//    untranslated.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QApplication;
class QTranslator;

namespace rte {
class Diagnostics;
}

namespace rte::ui::qt {

class QtApp {
public:
    static bool displayReachable(std::string& why);

    QtApp(int& argc, char** argv, Diagnostics* diagnostics = nullptr);
    ~QtApp();
    QtApp(const QtApp&) = delete;
    QtApp& operator=(const QtApp&) = delete;

private:
    void loadTranslations();

    // QApplication keeps references to the count and the vector for its
    // whole life and may take its own options out.
    int argc_ = 0;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    std::unique_ptr<QApplication> app_;        // null when one existed
    std::unique_ptr<QTranslator> translator_;  // null when none could load
    Diagnostics* diagnostics_;
};

}  // namespace rte::ui::qt
