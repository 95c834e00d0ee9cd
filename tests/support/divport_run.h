// One scripted run of divport (build/bin/divport) in a folder of its own,
// going on in the background so that a test can act on the other end of
// the lines while the program is at a given point of its script.
//
// Contract:
//  - A BackgroundRun of divport (see there: the folder, the trace and the
//    waits on it) with the emulated I/O ports unless setEnv() says
//    otherwise.  wait() finishes the run and gives the exit status (-2
//    after runProgram's time-out); the transcript and stderr accessors
//    hold what the run gave once wait() has returned.
//  - The trace accessors read the file as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/background_run.h"

namespace rte::test {

bool writeBytes(const std::string& path, const std::vector<unsigned char>& b);
std::vector<unsigned char> readBytes(const std::string& path);
bool startsWith(const std::string& s, const std::string& prefix);

class DivportRun : public BackgroundRun {
public:
    DivportRun();

    void setProgram(const std::string& path) { options.program = path; }
    int wait();

    // Lines starting with `prefix`: how many, which, and where.
    int count(const std::string& prefix) const;
    std::vector<std::string> grep(const std::string& prefix) const;
    std::vector<std::size_t> blocksFrom(const std::string& prefix) const;
    std::vector<std::string> slice(std::size_t from, std::size_t n) const;
    // The handle LoadPanel gave panel resource `resource`, or -1.
    int panelHandle(int resource) const;

    std::vector<std::string> transcriptLines() const {
        return result_.outLines();
    }
    std::string stderrText() const { return result_.err; }
    std::string describe() const { return result_.describe(); }
    // The lines of the last `print P C` of a text box, without the bars.
    std::vector<std::string> printed(int panel, int control) const {
        return textRecord(result_.out, panel, control)
            .value_or(std::vector<std::string>{});
    }

private:
    RunResult result_;
    bool finished_ = false;
};

}  // namespace rte::test
