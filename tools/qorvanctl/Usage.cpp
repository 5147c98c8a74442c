/*
 * Holds the two help texts of qorvanctl: a short synopsis of the command forms and a full manual
 * page, both returned as static strings that the caller prints. The commands and their argument
 * counts match what Commands::run reads: list takes none, status and info one printer, update and
 * command a printer and a second argument. The manual's EXIT STATUS section repeats the values of
 * ExitStatus in Output.h, so changing either means changing the other. The manual's account of
 * PRINTER, a name first or an identifier without regard to case, follows the lookup order of
 * PrinterHandle::open.
 */
#include "Usage.h"

// Lists each command form on its own line, with "usage:" only in front of the first, followed by
// the --help form.
const char* Usage::synopsis() {
    return "usage: qorvanctl [OPTIONS] list\n"
           "       qorvanctl [OPTIONS] status PRINTER\n"
           "       qorvanctl [OPTIONS] info PRINTER\n"
           "       qorvanctl [OPTIONS] update PRINTER FILE\n"
           "       qorvanctl [OPTIONS] command PRINTER TEXT\n"
           "       qorvanctl --help\n";
}

// A raw string literal, so quotes and backslashes in the text need no escaping; the text ends with
// a newline before the closing delimiter.
const char* Usage::manual() {
    return R"(NAME
    qorvanctl - list, inspect and update Narvo and Qorvan card printers

SYNOPSIS
    qorvanctl [OPTIONS] list
    qorvanctl [OPTIONS] status PRINTER
    qorvanctl [OPTIONS] info PRINTER
    qorvanctl [OPTIONS] update PRINTER FILE
    qorvanctl [OPTIONS] command PRINTER TEXT
    qorvanctl --help | --version

DESCRIPTION
    qorvanctl puts the Qorvan device library (libqorvan) on the command line.
    It finds the maker's printers among the printers installed on the system
    (USB, network and print-service printers alike), shows their state and
    information, sends them commands and updates their firmware.

    PRINTER is a printer's name as "list" shows it, or its identifier (the
    40 hexadecimal digits of the IDENTIFIER column, case ignored).

COMMANDS
    list
        The printers, one a line: name, model, brand, port type (network,
        usb, local), address (the port) and identifier.

    status PRINTER
        The status words (cfg, inf, def, err, the four extension words and
        the session held on the printer) and the printer's state by name:
        the major state (OFF, READY, WARNING, ERROR) and the minor state
        (such as PRINTER_READY or DEF_COVER_OPEN). A printer that cannot be
        reached shows OFF / PRINTER_OFFLINE and exits with 1.

    info PRINTER
        The printer's information records: printer (model, versions, serial
        numbers, options, card path capabilities), ribbon and cleaning (card
        counters). A record the printer does not give (no ribbon, say) is
        reported as not available and the exit status is 1. Without --force
        a printer that the print service supervises is not asked: its last
        known records are shown. A printer that does not answer shows its
        last known printer and cleaning records. A record that was never
        stored shows as zeros and empty texts in both cases, with no error:
        run info --force once to store the records of a supervised printer.

    update PRINTER FILE
        Downloads the firmware image FILE (printer or LCD-panel firmware)
        and waits until the printer has applied it and answers again (at
        most 240 s). Progress goes to standard error: a bar on a terminal
        (bytes sent, then the phase of the wait), plain lines otherwise.

    command PRINTER TEXT
        Sends TEXT as one raw command (such as "Rfv" or "Echo;Ready") and
        prints the printer's reply. No reply within 30 s is a failure.

OPTIONS
    -j, --json
        JSON on standard output, one object and nothing else, for every
        command; failures too: {"error": {"code": N, "message": "..."}}.
    -s, --supervised
        Reach the printer through the print service.
    -f, --force
        info: ask the printer even when the print service supervises it.
    -m, --model ID
        list: only printers of this model identifier (repeatable).
    -q, --quiet
        update: no progress.
    -v, --verbose
        The library log on standard error (debug records; -vv trace).
    -l, --log FILE
        The library log to FILE (debug records; -vv trace).
    -h, --help
        This text.
    --version
        The program's version.

EXIT STATUS
    0   success
    1   failure (the printer did not answer, refused, or failed; the
        printers could not be listed; FILE cannot be read)
    2   bad usage
    3   printer not found

ENVIRONMENT
    QORVAN_SYSTEM
        An emulated system (JSON file) to use instead of this machine's
        spooler and registry: its printers, ports, drivers and USB devices.
    QORVAN_PIPE_DIR
        Directory of the print service's socket (default /run/qorvan).

EXAMPLES
    qorvanctl list
    qorvanctl --json list
    qorvanctl status "Narvo 100 front desk"
    qorvanctl info --json 3F2A9C...
    qorvanctl update "Narvo 100 front desk" Printer.firm
    qorvanctl command "Narvo 100 front desk" Rfv
)";
}
