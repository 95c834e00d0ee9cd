// duotap: two-port serial line monitor.
//
// Bytes read from COM1 are tagged "R", bytes from COM2 "T"; a capture is
// shown as lines of 24 tagged hex bytes and can be saved to and loaded from
// text files.  All state is program-wide, as the callbacks share it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"

int mainpanel;
int configpanel;
char projectdir[260];
char filename[260];
int baudrate, parity, databits, stopbits, inputq, outputq;
unsigned char buff[3000];
int obert_com[3];      // [1], [2]: the port opened at the last SCONFI
double inici_captura;  // Timer() when the last capture started
int atura;             // set by ATURA: the capture under way ends at its pass

int CONFIG(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);
int CLEAN(int panel, int control, int event, void* callbackData, int eventData1,
          int eventData2);
int SORTIR(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);
int SCONFI(int panel, int control, int event, void* callbackData,
           int eventData1, int eventData2);
int REBRE(int panel, int control, int event, void* callbackData, int eventData1,
          int eventData2);
int GUARDAR(int panel, int control, int event, void* callbackData,
            int eventData1, int eventData2);
int CARREGAR(int panel, int control, int event, void* callbackData,
             int eventData1, int eventData2);
int ATURA(int panel, int control, int event, void* callbackData, int eventData1,
          int eventData2);

void rebre_fins_temps(unsigned segons);
void rebre_fins_tecla(void);
void taula_a_textbox(unsigned char* t);

std::span<const CallbackEntry> ProgramCallbacks() {
    static const CallbackEntry table[] = {
        RTE_CALLBACK_ENTRY(CONFIG),   RTE_CALLBACK_ENTRY(CLEAN),
        RTE_CALLBACK_ENTRY(SORTIR),   RTE_CALLBACK_ENTRY(SCONFI),
        RTE_CALLBACK_ENTRY(REBRE),    RTE_CALLBACK_ENTRY(GUARDAR),
        RTE_CALLBACK_ENTRY(CARREGAR), RTE_CALLBACK_ENTRY(ATURA),
    };
    return table;
}

int main(int argc, char* argv[]) {
    (void)argc;
    if (InitRunTime(0, argv, 0) == 0) return -1;
    if ((mainpanel = LoadPanel(0, "tapcore.uir", 2)) < 0) return -1;
    if ((configpanel = LoadPanel(0, "tapcore.uir", 1)) < 0) return -1;
    GetProjectDir(projectdir);
    DisplayPanel(mainpanel);
    RunUserInterface();
    CloseCom(1);
    CloseCom(2);
    DiscardPanel(mainpanel);
    DiscardPanel(configpanel);
    return 0;
}

int CONFIG(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) {
        HidePanel(mainpanel);
        DisplayPanel(configpanel);
    }
    return 0;
}

int CLEAN(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) ResetTextBox(mainpanel, 2, "");
    return 0;
}

int SORTIR(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) QuitUserInterface(0);
    return 0;
}

// ---- port configuration --------------------------------------------------

// A UART clocked at 1.8432 MHz runs at 1843200 / (16 * d) baud for a whole
// divisor d of 1 to 65535 (the 16 bits of its latch); the user is told the
// rate really produced, or that a rate below 2 needs more bits.  Rates above
// 230400 round to divisor 0, which no UART has: the user is told that a
// standard UART does not reach them, and the opens still go on with the
// rate as asked, as a USB adapter can take it.  Only a rate of 0 or below
// is invalid: no open takes it (the status box then says why).
int SCONFI(int, int, int event, void*, int, int) {
    int divisor, ok1, ok2;
    float real;
    char text[64];
    char motiu[300];

    if (event != EVENT_COMMIT) return 0;
    HidePanel(configpanel);
    DisplayPanel(mainpanel);
    GetCtrlVal(configpanel, 8, &baudrate);
    GetCtrlVal(configpanel, 6, &inputq);
    GetCtrlVal(configpanel, 7, &outputq);
    GetCtrlVal(configpanel, 3, &databits);
    GetCtrlVal(configpanel, 2, &stopbits);
    GetCtrlVal(configpanel, 4, &parity);

    divisor = 0;
    if (baudrate > 0 && baudrate <= 230400)
        divisor = RoundRealToNearestInteger(1843200.0 / (16.0 * baudrate));
    if (baudrate <= 0) {
        strcpy(text, "BaudRate no vàlid");
    } else if (divisor > 65535) {
        // No 16-bit latch holds the divisor: the rate is not to be had.
        snprintf(text, sizeof text, "Un UART estàndard no baixa a %d bauds",
                 baudrate);
    } else if (divisor >= 1) {
        real = (float)(1843200.0 / (16.0 * divisor));
        Fmt(text, "%s<%f[p2]", (double)real);
        strcat(text, " bauds");
    } else {
        snprintf(text, sizeof text, "Un UART estàndard no arriba a %d bauds",
                 baudrate);
    }
    MessagePopup("Atenció! BaudRate Real", text);

    ok1 = OpenComConfig(1, "", baudrate, parity, databits, stopbits, inputq,
                        outputq) >= 0;
    ok2 = OpenComConfig(2, "", baudrate, parity, databits, stopbits, inputq,
                        outputq) >= 0;
    obert_com[1] = ok1;
    obert_com[2] = ok2;
    // A single port is still worth capturing from: the command stays
    // operable whatever the opens gave.
    SetCtrlAttribute(mainpanel, 4, ATTR_DIMMED, 0);
    ResetTextBox(mainpanel, 5, "");
    if (ok1 && ok2) {
        InsertTextBoxLine(mainpanel, 5, 0, "Configurat!");
    } else {
        // The platform names the device and the cause.
        if (!ok1 && GetComErrorText(1, motiu) > 0)
            InsertTextBoxLine(mainpanel, 5, -1, motiu);
        if (!ok2 && GetComErrorText(2, motiu) > 0)
            InsertTextBoxLine(mainpanel, 5, -1, motiu);
    }
    return 0;
}

// ---- tagged capture ------------------------------------------------------

// One read pass: at most one byte from COM1, then at most one from COM2,
// each landing straight in the data slot of the next record; the tag is
// written only for a read that gave exactly one byte.  i is the write
// index (twice the records stored).  No read starts once the buffer is
// full, so nothing lands past its end.  Returns 0 when the buffer is full.
int llegir_passada(unsigned* i) {
    if (*i >= sizeof buff) return 0;
    if (ComRd(1, &buff[*i + 1], 1) == 1) {
        buff[*i] = 'R';
        *i += 2;
    }
    if (*i >= sizeof buff) return 0;
    if (ComRd(2, &buff[*i + 1], 1) == 1) {
        buff[*i] = 'T';
        *i += 2;
    }
    return *i < sizeof buff;
}

// The stop command, operable only while a capture runs (the resource file
// marks it so).  The platform runs it from inside the capture's reads, for
// the user's click or Escape, the main window's close box or a quit
// signal; the capture ends after the pass under way and what it took is
// shown as usual.
int ATURA(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) atura = 1;
    return 0;
}

// Captures until the timer passes the end second, or ATURA.  The start
// second is truncated and the test is inclusive, so the capture lasts
// between segons - 1 and segons, plus the pass under way.
void rebre_fins_temps(unsigned segons) {
    unsigned i = 0;
    unsigned inici;

    memset(buff, 0, sizeof buff);
    atura = 0;
    inici_captura = Timer();
    inici = (unsigned)inici_captura;
    while (!atura && Timer() <= (double)(unsigned)(inici + segons)) {
        if (!llegir_passada(&i)) break;
    }
}

// Captures until a key is hit in the standard input/output window, or
// ATURA.  Every waiting keystroke is removed, so none is left to end the
// next capture.
void rebre_fins_tecla(void) {
    unsigned i = 0;
    int para = 0;

    memset(buff, 0, sizeof buff);
    atura = 0;
    inici_captura = Timer();
    SetStdioWindowVisibility(1);
    while (!para) {
        // A full buffer ends the capture too, after this pass's key test,
        // so a key hit just then is not left over for the next capture.
        if (!llegir_passada(&i)) para = 1;
        if (KeyHit()) {
            para = 1;
            while (KeyHit()) GetKey();
        }
        if (atura) para = 1;
    }
    SetStdioWindowVisibility(0);
}

// A capture that stored all 1500 records has no end mark: its last tag
// is set.
int captura_plena(void) { return buff[sizeof buff - 2] != 0; }

// ---- table rendering -----------------------------------------------------

// Renders the tagged bytes of t as lines of 24 entries "Txx " (tag, two
// lower-case hex digits, a blank), 96 characters when full.  The capture
// ends at the first zero tag, or at the buffer's end with 1500 records.
void taula_a_textbox(unsigned char* t) {
    char bufftemp[200];
    int r, k, m, i;

    ResetTextBox(mainpanel, 2, "");
    r = 0;
    while (r < (int)(sizeof buff / 2) && t[2 * r] != 0) r++;
    k = 0;
    m = 0;
    while (k < 2 * r) {
        for (i = 0; i < 24; i++) {
            if (k >= 2 * r) {
                bufftemp[4 * i] = 0;
                break;
            }
            bufftemp[4 * i] = (char)t[k];
            snprintf(&bufftemp[4 * i + 1], sizeof bufftemp - (4 * i + 1),
                     "%02x ", (unsigned)t[k + 1]);
            k += 2;
        }
        InsertTextBoxLine(mainpanel, 2, m, bufftemp);
        m = m + 1;
    }
}

// ---- receive command -----------------------------------------------------

// Under the legend, why port `com` gave nothing: its open failed, or it
// was lost since (a negative queue length).  The platform keeps the cause
// (which device, why) until the ports are configured again; without one
// the short words stand.
void dir_per_que(int com, const char* no_obert, const char* perdut) {
    char motiu[300];

    if (obert_com[com] && GetInQLen(com) >= 0) return;
    if (GetComErrorText(com, motiu) > 0)
        InsertTextBoxLine(mainpanel, 5, -1, motiu);
    else
        InsertTextBoxLine(mainpanel, 5, -1, obert_com[com] ? perdut : no_obert);
}

int REBRE(int, int, int event, void*, int, int) {
    unsigned segons = 0, mode = 0;
    int plena = 0;
    char missatge[80];
    char* coma;

    if (event != EVENT_COMMIT) return 0;
    ResetTextBox(mainpanel, 2, "");
    SetCTSMode(1, 0);
    SetCTSMode(2, 0);
    FlushInQ(1);
    FlushOutQ(1);
    FlushInQ(2);
    FlushOutQ(2);
    SetComTime(1, 0.001);
    SetComTime(2, 0.001);
    ResetTextBox(mainpanel, 5, "");
    InsertTextBoxLine(mainpanel, 5, -1, "Rebent....");
    InsertTextBoxLine(mainpanel, 5, -1, "COM1 R:");
    InsertTextBoxLine(mainpanel, 5, -1, "COM2 T:");
    GetCtrlVal(mainpanel, 11, &segons);
    GetCtrlVal(mainpanel, 10, &mode);
    if (mode == 1) {
        rebre_fins_temps(segons);
        taula_a_textbox(buff);
        plena = captura_plena();
    } else if (mode == 0) {
        rebre_fins_tecla();
        taula_a_textbox(buff);
        plena = captura_plena();
    }
    ResetTextBox(mainpanel, 5, "");
    InsertTextBoxLine(mainpanel, 5, -1, "COM1 R:");
    InsertTextBoxLine(mainpanel, 5, -1, "COM2 T:");
    // A port that did not open gave nothing, and one that opened and has
    // failed since (unplugged, hung up) gives nothing more until it is
    // configured again: say so under the legend, so that an empty capture
    // is never left unexplained.
    dir_per_que(1, "COM1 no està obert", "No s'ha pogut llegir COM1");
    dir_per_que(2, "COM2 no està obert", "No s'ha pogut llegir COM2");
    // The capture stopped early because the buffer filled up: say why, and
    // how much of the asked time it covered, with a decimal comma.
    if (plena) {
        snprintf(missatge, sizeof missatge,
                 "Captura plena: 1500 octets en %.1f s",
                 Timer() - inici_captura);
        coma = strchr(missatge, '.');
        if (coma != NULL) *coma = ',';
        MessagePopup("Atenció!", missatge);
    }
    return 0;
}

// ---- capture text files --------------------------------------------------

// Tells the user that the file could not be read or saved (`accio`),
// naming it and the cause in the platform's words.
void avisar_arxiu(const char* accio) {
    char motiu[100];
    char missatge[460];

    GetFileErrorText(motiu);
    snprintf(missatge, sizeof missatge, "No s'ha pogut %s l'arxiu %s: %s",
             accio, filename, motiu);
    MessagePopup("Atenció!", missatge);
}

// Saves the capture text box: its lines joined with nothing between them,
// exactly the characters shown.  Each line is read whole, into a buffer
// sized from the longest line, and copied to its place in the joined text,
// so the join takes time in proportion to the text.  The platform writes
// the file atomically: a failed save leaves any earlier file as it was.
int GUARDAR(int, int, int event, void*, int, int) {
    int n = 0, i, l, llegit;
    size_t total, maxim, len;
    char *linia, *text, *copia;

    if (event != EVENT_COMMIT) return 0;
    GetNumTextBoxLines(mainpanel, 2, &n);
    if (n <= 0) {
        MessagePopup("Atenció!", "La pantalla esta buida...");
        return 0;
    }
    total = 0;
    maxim = 149;
    for (i = 0; i < n; i++) {
        l = 0;
        if (GetTextBoxLineLength(mainpanel, 2, i, &l) < 0 || l < 0) l = 0;
        total += (size_t)l;
        if ((size_t)l > maxim) maxim = (size_t)l;
    }
    linia = (char*)calloc(maxim + 1, 1);
    text = (char*)calloc(total + 1, 1);
    if (linia == NULL || text == NULL || total > 0x7ffffffe) {
        free(linia);
        free(text);
        MessagePopup("Atenció!", "No s'ha pogut guardar l'arxiu");
        return 0;
    }
    len = 0;
    llegit = 1;
    for (i = 0; i < n && llegit; i++) {
        // Sized for the longest line, so no line is refused; should one be,
        // the save is abandoned rather than written short.
        llegit = GetTextBoxLine(mainpanel, 2, i, {linia, maxim + 1}) >= 0 &&
                 strlen(linia) <= total - len;
        if (llegit) {
            l = (int)strlen(linia);
            memcpy(text + len, linia, (size_t)l);
            len += (size_t)l;
        }
    }
    free(linia);
    copia = llegit ? (char*)calloc(len + 1, 1) : NULL;
    if (copia == NULL) {
        free(text);
        MessagePopup("Atenció!", "No s'ha pogut guardar l'arxiu");
        return 0;
    }
    text[len] = 0;
    memcpy(copia, text, len + 1);
    if (FileSelectPopup(projectdir, "*.txt", "*.txt",
                        "Nom de l'arxiu a guardar", 0, 0, 1, 1, 0,
                        filename) > 0) {
        if (ArrayToFile(filename, copia, 8, (int)len, 1, 0, 1, 0, 10, 1, 0) < 0)
            avisar_arxiu("guardar");
    }
    free(text);
    free(copia);
    return 0;
}

// The largest capture file loaded.  A capture is at most 1500 records,
// 6000 characters; a file thousands of times that is no capture, and the
// text box would take about ten times its size in memory.
const long maxim_arxiu = 64L * 1024 * 1024;

// The length of the line end at k in a text of len characters: 1 for
// "\n", 2 for "\r\n", 0 when no line ends there.
size_t fi_de_linia(const char* text, size_t k, size_t len) {
    if (k < len && text[k] == '\n') return 1;
    if (k + 1 < len && text[k] == '\r' && text[k + 1] == '\n') return 2;
    return 0;
}

// How many characters of the line starting at k are shown: up to the
// first line end, at most 96.  Only a "\n" can end a line ("\r" ends one
// only just before it), so the one search is for "\n" among the next 97
// characters (a "\n" at 96 ends a full line's "\r"); a saved file, with
// none, costs one memchr a line instead of a test of every character.
size_t tros_de_linia(const char* text, size_t k, size_t len) {
    size_t resta = len - k < 96 ? len - k : 96;
    size_t mira = len - k < 97 ? len - k : 97;
    const char* nl = (const char*)memchr(text + k, '\n', mira);
    if (nl != NULL) {
        size_t fi = (size_t)(nl - (text + k));
        if (fi > 0 && text[k + fi - 1] == '\r') fi--;
        if (fi < resta) resta = fi;
    }
    return resta;
}

// Loads a capture text file into the capture text box, cut into lines of
// 96 characters, the length of a full table line.  A file written by hand
// or pasted from the window has line ends ("\n" or "\r\n"): each of them
// ends a line too and is not shown, so such a file loads line by line,
// each line still cut at 96; a saved file has none and loads as before.
// A file said to be empty is read to its end all the same: a file of
// /proc says 0 and has its text only when read.  A capture holds no zero byte,
// and the box cannot show one: a file holding one is refused, naming where,
// rather than loaded cut short at it (a save would then have written the cut
// text). A file that cannot be read, holds a zero, or is far too big for a
// capture leaves the box as it was; a readable empty file empties it.
int CARREGAR(int, int, int event, void*, int, int) {
    long size = 0;
    size_t len, k, lloc;
    int m, llegit;
    char* buffer;
    char linia[97];
    char missatge[460];

    if (event != EVENT_COMMIT) return 0;
    if (FileSelectPopup(projectdir, "*.txt", "*.txt", "Nom de l'arxiu a llegir",
                        0, 0, 1, 1, 0, filename) <= 0)
        return 0;
    if (GetFileInfo(filename, &size) != 1 || size < 0) {
        avisar_arxiu("llegir");
        return 0;
    }
    if (size > maxim_arxiu) {
        MessagePopup(
            "Atenció!",
            "L'arxiu és massa gran per ser una captura (més de 64 MB)");
        return 0;
    }
    // A file said to be empty is read into room of its own (4096 bytes),
    // and read again with twice the room while a read fills it, up to one
    // byte past the largest capture file.  A zero after the room always
    // ends the text read.
    lloc = size > 0 ? (size_t)size : 4096;
    for (;;) {
        buffer = (char*)calloc(lloc + 1, 1);
        if (buffer == NULL) {
            MessagePopup("Atenció!", "No s'ha pogut llegir l'arxiu");
            return 0;
        }
        llegit = FileToArray(filename, buffer, 8, (int)lloc, 1, 0, 1, 1);
        if (llegit < 0) {
            free(buffer);
            avisar_arxiu("llegir");
            return 0;
        }
        if (size > 0 || (size_t)llegit < lloc) break;
        free(buffer);
        if (lloc > (size_t)maxim_arxiu) {
            MessagePopup(
                "Atenció!",
                "L'arxiu és massa gran per ser una captura (més de 64 MB)");
            return 0;
        }
        lloc = lloc * 2;
        if (lloc > (size_t)maxim_arxiu) lloc = (size_t)maxim_arxiu + 1;
    }
    len = strlen(buffer);
    if (len < (size_t)llegit) {
        free(buffer);
        snprintf(missatge, sizeof missatge,
                 "No s'ha pogut llegir l'arxiu %s: conté un octet zero a la "
                 "posició %lu (comptant des de 0)",
                 filename, (unsigned long)len);
        MessagePopup("Atenció!", missatge);
        return 0;
    }
    ResetTextBox(mainpanel, 2, "");
    memset(linia, 0, sizeof linia);
    k = 0;
    m = 0;
    while (k < len) {
        size_t resta = tros_de_linia(buffer, k, len);
        memcpy(linia, buffer + k, resta);
        linia[resta] = 0;
        k += resta;
        k += fi_de_linia(buffer, k, len);
        InsertTextBoxLine(mainpanel, 2, m, linia);
        m = m + 1;
    }
    free(buffer);
    return 0;
}
