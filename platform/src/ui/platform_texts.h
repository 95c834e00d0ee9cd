// The platform's own words, as the user reads them (Catalan), in one place.
// What a program says -- its titles, captions, the stdio window's prompt
// over its panels -- comes from its resource file, never from here.
//
// Contract: plain UTF-8 constants; the backends show them as they are
// (kOnlyExtension takes the extension for its %1).
#pragma once

#include <string_view>

#include "util/diagnostics.h"
#include "util/result.h"

namespace rte::ui::texts {

// The stdio window: its title, and its prompt over a panel that gives none.
inline constexpr std::string_view kStdioTitle = "Entrada i sortida";
inline constexpr std::string_view kStdioPrompt = "Premeu una tecla";

// The title of the platform's own popups.
inline constexpr std::string_view kAttention = "Atenció!";
// After a file dialog whose choice does not fit the program's buffer.
inline constexpr std::string_view kPathTooLong = "El camí és massa llarg";
// A save dialog, before a file that is there is replaced.
inline constexpr std::string_view kReplaceFile =
    "L'arxiu ja existeix. El voleu substituir?";
// Before the cause, when the panels of a program cannot be loaded.
inline constexpr std::string_view kPanelsNotLoaded =
    "No s'han pogut carregar els panells: ";

// At the window's foot after a file was written: "Desat a /tmp/a.txt".
inline constexpr std::string_view kSaved = "Desat a ";

// The buttons of a yes-or-no question.
inline constexpr std::string_view kYes = "Sí";
inline constexpr std::string_view kNo = "No";

// The file dialog: its accept button, the filter of every file, and the
// warning for a file of another extension when the extension is fixed.
inline constexpr std::string_view kAccept = "D'acord";
inline constexpr std::string_view kAllFiles = "Tots els fitxers";
inline constexpr std::string_view kOnlyExtension =
    "Només es poden triar fitxers .%1.";

// The find bar of a panel with text boxes.
inline constexpr std::string_view kFind = "Cerca:";
inline constexpr std::string_view kFindPrevious = "Anterior";
inline constexpr std::string_view kFindNext = "Següent";
inline constexpr std::string_view kFindClose = "Tanca";
inline constexpr std::string_view kNotFound = "No s'ha trobat";

// The hint beside a rate field (ui/rate_hint.h), after the asked rate
// where no UART makes it: "10400 → 10472,73 bauds, +0,70 %" otherwise.
inline constexpr std::string_view kRateNotValid = "Velocitat no vàlida";
inline constexpr std::string_view kRateTooFast =
    " bauds: un UART estàndard no hi arriba";
inline constexpr std::string_view kRateTooSlow =
    " bauds: cal un divisor de més de 16 bits";
// After "FTDI FT232R: ", a rate a port's USB adapter cannot make (the
// open then refuses it): "no (184 a 3000000)", "no (en fa 14400,00)".
inline constexpr std::string_view kChipNo = "no";
inline constexpr std::string_view kChipMakes = "en fa ";

// A report of the diagnostics as the window's status line tells it
// (ui/report_text.h): what failed, by the report's code, before the thing
// it is about; the places the platform names by its own words; the line
// of a file; and, for a report without an errno, the cause by its code.
struct CodeWords {
    Code code;
    std::string_view failed;  // "No s'ha pogut obrir " + what
    std::string_view cause;   // after ": " when no errno says it
};
inline constexpr CodeWords kReportWords[] = {
    {kNotOpen, "No s'ha pogut fer servir ", "no està obert"},
    {kBadArgument, "No s'ha pogut fer servir ", "argument no vàlid"},
    {kBadPort, "No s'ha pogut fer servir ", "aquest port no existeix"},
    {kBadSetting, "No s'ha pogut configurar ", "valor no vàlid"},
    {kOpenFailed, "No s'ha pogut obrir ",
     "no es pot fer servir com a port sèrie"},
    {kIoError, "Ha fallat ", "el dispositiu ho ha refusat"},
    {rte::kNotFound, "No s'ha trobat ", "no existeix"},
    {kMalformed, "No s'ha pogut llegir ", "el contingut no és vàlid"},
    {kNoResource, "No s'ha pogut llegir ", "no hi ha aquest panell"},
    {kUnknownCallback, "No s'ha pogut llegir ",
     "el programa no té aquesta funció"},
    {kNotSupported, "No s'ha pogut fer servir ", "no es pot fer"},
    {kFileError, "No s'ha pogut llegir o escriure ", "no és un fitxer normal"},
    {kBadAddress, "Ha fallat ", "adreça fora de límits"},
    {kScriptError, "S'ha aturat ", "no s'ha pogut executar"},
};
// Any other code.
inline constexpr CodeWords kReportOther = {kOk, "Ha fallat ", "error"};

// A port is named as on stderr ("COM1"); these parts by their words.
struct PlaceWords {
    Place::Kind where;
    std::string_view words;  // as the window names it
};
inline constexpr PlaceWords kReportPlaces[] = {
    {Place::Kind::ioPorts, "l'accés als ports d'E/S"},
    {Place::Kind::trace, "la traça"},
    {Place::Kind::standardOutput, "la sortida estàndard"},
    {Place::Kind::script, "el guió"},
};
// A port lost after it opened (unplugged, hung up), as the program is
// given it to tell (lostPortText(), ui/report_text.h): "No s'ha pogut
// llegir COM1 (/dev/ttyUSB0): la línia s'ha penjat (port tancat)".
inline constexpr std::string_view kLostPort = "No s'ha pogut llegir ";
inline constexpr std::string_view kLostHungUp = "la línia s'ha penjat";
inline constexpr std::string_view kLostGone = "el dispositiu ja no hi és";
inline constexpr std::string_view kLostClosed = " (port tancat)";

// A port asked for while its last open had failed: "COM1 no està obert. "
// before the open's own sentence (notOpenText(), ui/report_text.h).
inline constexpr std::string_view kNotOpenPort = " no està obert. ";

// Why a port could not be opened (openFailureText(), ui/port_text.h):
// "No s'ha pogut obrir COM1 (/dev/ttyUSB0): permís denegat; l'usuari ha
// de ser del grup dialout", the causes without an errno of their own.
inline constexpr std::string_view kOpenNot = "No s'ha pogut obrir ";
inline constexpr std::string_view kOpenNoDevice =
    "no s'ha indicat cap dispositiu";
inline constexpr std::string_view kOpenBadValue = "valor no vàlid";
inline constexpr std::string_view kOpenDialout =
    "; l'usuari ha de ser del grup dialout";
inline constexpr std::string_view kOpenSameDevice =
    "és el mateix dispositiu que ";
inline constexpr std::string_view kOpenNotTaken = "el dispositiu no admet ";
inline constexpr std::string_view kOpenThisSetting = "aquesta configuració";
// A setting a port did not take, after kOpenNotTaken: "8 bits de dades",
// "la paritat mark" (by the parity code 0-4), "2 bits d'aturada", "10400
// bauds (va a 9600)".
inline constexpr std::string_view kDataBits = " bits de dades";
inline constexpr std::string_view kParities[] = {
    "sense paritat", "la paritat senar", "la paritat parella",
    "la paritat mark", "la paritat space"};
inline constexpr std::string_view kStopBits = " bits d'aturada";
inline constexpr std::string_view kBauds = " bauds";
inline constexpr std::string_view kRunsAt = " (va a ";
// A rate a USB adapter's chip cannot make: "5 bauds (FTDI FT232R: de 184
// a 3000000 bauds)", "(CP2102 no en sap fer)", "(PL2303 en fa 1234,56)"
// (kChipMakes after a space).
inline constexpr std::string_view kChipFrom = ": de ";
inline constexpr std::string_view kChipTo = " a ";
inline constexpr std::string_view kChipCannot = " no en sap fer";

// Told after a capture (noticeLines(), ui/port_text.h), each line after
// "COM1: ".  Another program changed the settings during it, and the part
// of the capture that may have come in under them: "cap octet de COM1 no
// ha arribat amb la configuració canviada (de 0,10 s a 0,12 s de la
// captura)", "l'octet 5 de COM1 (de ...) pot haver arribat amb ...", "els
// octets 5 a 9 de COM1 (de ...) poden haver arribat amb ...".
inline constexpr std::string_view kChangedDuring =
    "un altre programa ha canviat la configuració durant la captura; s'ha "
    "restablert";
inline constexpr std::string_view kNoByte = "cap octet de ";
inline constexpr std::string_view kNoByteCame =
    " no ha arribat amb la configuració canviada";
inline constexpr std::string_view kOneByte = "l'octet ";
inline constexpr std::string_view kOneByteMay =
    " pot haver arribat amb la configuració canviada";
inline constexpr std::string_view kBytes = "els octets ";
inline constexpr std::string_view kBytesMay =
    " poden haver arribat amb la configuració canviada";
inline constexpr std::string_view kOfPort = " de ";
inline constexpr std::string_view kBytesTo = " a ";
inline constexpr std::string_view kSpanFrom = " (de ";
inline constexpr std::string_view kSpanTo = " a ";
inline constexpr std::string_view kSpanEnd = " de la captura)";
// Another program opened the port during the capture: "cat (pid 77) ha
// obert el port ...".
inline constexpr std::string_view kOpenedMeanwhile =
    " ha obert el port durant la captura; els octets que hagi llegit no hi "
    "són";
// What the driver's error counts grew by: "3 errors de trama, 12 octets
// perduts", one and many.
struct CountWords {
    std::string_view one, many;
};
inline constexpr CountWords kFrameErrors = {"error de trama",
                                            "errors de trama"};
inline constexpr CountWords kParityErrors = {"error de paritat",
                                             "errors de paritat"};
inline constexpr CountWords kLostBytes = {"octet perdut", "octets perduts"};
inline constexpr CountWords kBreaks = {"senyal de break", "senyals de break"};
// A rate the driver did not take: "el controlador no admet 5 bauds; la
// línia va a 300 bauds"; one the chip cannot make: "no es pot posar a " the
// refusal "; la línia es queda com estava".
inline constexpr std::string_view kDriverNot = "el controlador no admet ";
inline constexpr std::string_view kLineRunsAt = "; la línia va a ";
inline constexpr std::string_view kCannotSet = "no es pot posar a ";
inline constexpr std::string_view kLineStays = "; la línia es queda com estava";
// A divisor latch the I/O ports did not write at 0x3f8: "COM1 no està
// obert: no s'escriu el divisor de 0x3f8", "COM1 (/dev/ttyS1) és el port
// de 0x2f8, no el de 0x3f8: ...", "COM1 (/dev/ttyUSB0) és un adaptador USB
// (FTDI FT232R), no el port de 0x3f8: no s'escriu cap divisor; ...",
// "COM1 (/dev/pts/3) no té adreça d'E/S: ...".
inline constexpr std::string_view kNotWrittenNotOpen = " no està obert";
inline constexpr std::string_view kNotWritten = ": no s'escriu el divisor de ";
inline constexpr std::string_view kIsPortAt = " és el port de ";
inline constexpr std::string_view kNotTheOneAt = ", no el de ";
inline constexpr std::string_view kIsUsbAdapter = " és un adaptador USB (";
inline constexpr std::string_view kNotThePortAt = "), no el port de ";
inline constexpr std::string_view kNoDivisorWritten =
    ": no s'escriu cap divisor; la velocitat es demana al controlador";
inline constexpr std::string_view kNoIoAddress = " no té adreça d'E/S";

// A subject named without a place is a file.
inline constexpr std::string_view kReportFile = "l'arxiu ";
// After the file's name: " (línia 12)".
inline constexpr std::string_view kReportLine = "línia ";

}  // namespace rte::ui::texts
