// The serial ports' and I/O ports' facts in the words of the window
// (Catalan): why a port could not be opened, a setting it did not take, a
// rate its USB adapter's chip cannot make, what is told after a capture.  The
// words are ui/platform_texts.h's.
//
// Contract:
//  - openFailureText() is the whole sentence of a failed open, "" for
//    cause None: "No s'ha pogut obrir COM1 (/dev/ttyUSB0): permís
//    denegat; l'usuari ha de ser del grup dialout"; a cause with an errno
//    of its own takes its words from ui/catalan_cause.h.  The device is
//    given as the ports named it.
//  - settingText() names a setting not taken ("la paritat mark", "10400
//    bauds (va a 9600)"; "" for What::nothing), chipRefusalText() a rate
//    the chip cannot make ("5 bauds (FTDI FT232R: de 184 a 3000000
//    bauds)").
//  - noticeLines() tells each notice in one line, or two (another program's
//    change of the settings: that it happened, then the part of the
//    capture it may have touched), each starting with the port: "COM1:
//    cat (pid 77) ha obert el port durant la captura; els octets que hagi
//    llegit no hi són".  Error counts that did not grow give no line.
//  - decimalComma() is a rate with two decimals as the window writes it:
//    "10472,73".
//  - None of them prints anything.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "util/port_facts.h"

namespace rte::ui {

std::string openFailureText(int port, const OpenFailure& failure);
std::string settingText(const RefusedSetting& setting);
std::string chipRefusalText(const ChipRefusal& no);
std::vector<std::string> noticeLines(std::span<const Notice> notices);
std::string decimalComma(double v);

}  // namespace rte::ui
