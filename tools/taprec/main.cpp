// taprec: records both serial lines, time-stamped, in one of the formats.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "options.h"

namespace {

// write() may take only part of the text, so the loop goes on from what is done. An error or a
// zero return ends it quietly, as there is nowhere left to report it.
void say(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const taprec::Options o = taprec::parseOptions(argc, argv);
    // Help and version text were asked for and go to standard output; a bad command line goes to
    // stderr with status 2, which keeps it out of a pipe.
    switch (o.action) {
        case taprec::Options::Action::Help:
            say(1, taprec::usageText(o.program));
            return 0;
        case taprec::Options::Action::Version:
            say(1, taprec::versionText(o.program));
            return 0;
        case taprec::Options::Action::BadUsage:
            say(2, o.program + ": " + o.error + "\n" +
                       taprec::usageText(o.program));
            return 2;
        case taprec::Options::Action::Record:
            break;
    }
    say(2, o.program + ": recording is not built yet\n");
    return 1;
}
