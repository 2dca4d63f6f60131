/*
 * Builds the texts errlog prints for bad usage and for --help. usageOf gives a command's usage
 * lines; helpOf puts those first and adds the command's description, built from shared option and
 * note blocks. Both match the command name exactly and fall back to the general text for any other
 * name, the empty one included, so the two functions agree on which names count as commands.
 */
#include "cli/commands.h"

namespace errlog::cli {

// Names are compared with ==, so letter case matters: "Info" gets the general line. The texts end
// without a newline; helpOf adds the blank line after them.
std::string usageOf(const std::string& command) {
    if (command == "info")
        return "usage: errlog info TABLE [--driver TYPE] [--password PW]...\n"
               "       [--codepage N]";
    // The usages that show --wait are those of dump, append, set, delete and copy, the same
    // commands whose help adds waitOption; info, check and rebuild do not offer it.
    if (command == "dump")
        return "usage: errlog dump TABLE [--format csv|json] [--driver TYPE] [--password PW]...\n"
               "       [--codepage N] [--wait SECONDS]";
    // Two forms: with a TABLE, or --default, which takes no TABLE.
    if (command == "sample")
        return "usage: errlog sample TABLE [--rows N] [--seed S] [--keyed] [--level 3|4|7]\n"
               "       errlog sample --default [--rows N] [--seed S] [--keyed]";
    if (command == "append")
        return "usage: errlog append TABLE FIELD=VALUE... [--driver TYPE] [--password PW]...\n"
               "       [--codepage N] [--wait SECONDS]";
    if (command == "set")
        return "usage: errlog set TABLE ROW FIELD=VALUE... [--driver TYPE] [--password PW]...\n"
               "       [--codepage N] [--wait SECONDS]";
    if (command == "delete")
        return "usage: errlog delete TABLE ROW... [--driver TYPE] [--password PW]...\n"
               "       [--codepage N] [--wait SECONDS]";
    if (command == "check")
        return "usage: errlog check TABLE [--format text|json] [--driver TYPE] [--password PW]...\n"
               "       [--codepage N]";
    // Adjacent literals join into one string, so each form's line is split over two literals here
    // and ends where the "\n" stands.
    if (command == "rebuild")
        return "usage: errlog rebuild TABLE NEWTABLE [--driver TYPE] [--password PW]... "
               "[--codepage N]\n"
               "       errlog rebuild TABLE --in-place [--driver TYPE] [--password PW]... "
               "[--codepage N]";
    // The options from --driver on belong to SOURCE, as copy's help says.
    if (command == "copy")
        return "usage: errlog copy SOURCE DESTINATION [--table NAME] [--source-name NAME]\n"
               "       [--driver TYPE] [--password PW]... [--codepage N] [--wait SECONDS]";
    // Reached by any name not matched above, including the empty one.
    return "usage: errlog info|dump|sample|append|set|delete|check|rebuild|copy ARGUMENTS (errlog "
           "COMMAND --help for details)";
}

// Each branch is usageOf(command) followed by the command's text; since usageOf returns a
// std::string, the + chain that follows it builds strings rather than adding pointers.
std::string helpOf(const std::string& command) {
    // Ends with a newline and is placed last, or near last, in the help of each command that takes
    // a TABLE.
    const std::string tableNote =
        "TABLE is a file name or a Windows name such as c:\\BrindleError; the driver comes\n"
        "from the extension (.DB Paradox, .DBF dBASE, .TXT text, anything else Paradox).\n";
    // Option lines only, with no blank line before or after: each help puts its own "\n" around
    // the block, and dump and check run their --format lines straight into it as one list.
    const std::string tableOptions =
        "  --driver TYPE   PARADOX, DBASE or ASCIIDRV instead of the one the extension gives\n"
        "  --password PW   the password of an encrypted table; give it again for more\n"
        "                  passwords. When none fits and standard input is a terminal,\n"
        "                  errlog asks for it without echo.\n"
        "  --codepage N    read a table whose files name no code page (Paradox 3.x) in code\n"
        "                  page N, e.g. 852 or 1250, instead of 437; a table that names its\n"
        "                  code page keeps it\n";
    // Added right after tableOptions for the commands whose usage shows --wait.
    const std::string waitOption =
        "  --wait SECONDS  how long to wait while another program changes the table\n"
        "                  before giving up (default 5)\n";
    // Options, a blank line, then tableNote.
    if (command == "info")
        return usageOf(command) +
               "\n\nShows a table's driver, level, code page, block size, rows, key fields and\n"
               "encryption, and each field with its kind, size and validity checks. A table\n"
               "that cannot be written (its files, a secondary index errlog does not keep up\n"
               "to date, validity checks errlog cannot read, ...) is shown as read-only,\n"
               "with the reason.\n\n" +
               tableOptions + "\n" + tableNote;
    // The --format lines run straight into tableOptions and waitOption, and the notes on values
    // follow after a blank line.
    if (command == "dump")
        return usageOf(command) +
               "\n\nWrites every row in table order to standard output as UTF-8.\n\n"
               "  --format csv    RFC 4180 with a header line of field names (the default)\n"
               "  --format json   an array of row objects keyed by field name\n" +
               tableOptions + waitOption +
               "\nBlank values are empty (CSV) or null (JSON); dates and times are ISO 8601;\n"
               "binary values are base64. On a terminal CSV shows control characters escaped\n"
               "as JSON writes them (\\r, \\u001b); otherwise it holds the text byte for byte.\n"
               "A date or time a damaged file holds where none can be is written blank and\n"
               "named by row and field on standard error; the exit code is then 1.\n\n" +
               tableNote;
    // Takes neither tableOptions nor tableNote: sample writes a new table and has only its own
    // options.
    if (command == "sample")
        return usageOf(command) +
               "\n\nCreates an error log (code page 1250) filled with realistic rows: a Paradox\n"
               "table; a dBASE table when TABLE ends in .DBF; a text log when it ends in .TXT:\n"
               "TABLE.TXT with its schema TABLE.SCH, fixed-width lines, the eleven grid fields\n"
               "without the memo.\n\n"
               "  --rows N    number of rows (default 200)\n"
               "  --seed S    the same seed gives the same rows (default 1)\n"
               "  --keyed     a leading AutoIncrement field Id as the primary key (Paradox\n"
               "              logs only)\n"
               "  --level L   the dBASE level: 7 (default; long field names, validity\n"
               "              checks), 4 (dBASE IV: names cut to ten characters, Cas kept\n"
               "              as text) or 3 (dBASE III, the same)\n"
               "  --default   write the table the viewer opens by default, c:\\BrindleError,\n"
               "              unless one is already there\n\n"
               "An existing table is never overwritten. Ctrl+C removes the unfinished table.\n";
    // Shared by append and set, the two commands that take FIELD=VALUE; delete takes no values and
    // leaves it out.
    const std::string valueNote =
        "Values are written as dump writes them: text as it is, whole and decimal numbers,\n"
        "true/false, dates YYYY-MM-DD, times HH:MM:SS, timestamps YYYY-MM-DDTHH:MM:SS,\n"
        "binary values in base64; an empty VALUE is blank. Field names ignore letter case.\n"
        "A refused change leaves the table as it was and exits with 1.\n";
    // Order: options, --wait, a blank line, valueNote, a blank line, tableNote.
    if (command == "append")
        return usageOf(command) +
               "\n\nAdds a row: fields not given take their defaults or stay blank; a keyed\n"
               "table puts it at its key's place.\n\n" +
               tableOptions + waitOption + "\n" + valueNote + "\n" + tableNote;
    // Same layout as append, with ROW counted from 1.
    if (command == "set")
        return usageOf(command) +
               "\n\nChanges fields of row ROW (counted from 1 in table order, as dump lists\n"
               "them); the others keep their values. Rows of a text table change in place\n"
               "only when it is FIXED; a VARYING one is only appended to.\n\n" +
               tableOptions + waitOption + "\n" + valueNote + "\n" + tableNote;
    // No valueNote, since delete takes only row numbers.
    if (command == "delete")
        return usageOf(command) +
               "\n\nDeletes the rows numbered ROW (counted from 1 in table order); every number\n"
               "refers to the table as it was before the command. A text table's rows cannot\n"
               "be deleted: the engine refuses.\n\n" +
               tableOptions + waitOption + "\n" + tableNote;
    // No waitOption: check's usage offers no --wait.
    if (command == "check")
        return usageOf(command) +
               "\n\nReads the table's whole family of files and names every problem it finds,\n"
               "one line each: the file, where in it (header, block, row, record, line, memo)\n"
               "and what is wrong. Paradox, dBASE and text tables can be checked. Exit code 0\n"
               "when the table is sound, 1 when a problem was found.\n\n"
               "  --format text   one line per problem (the default)\n"
               "  --format json   an array of objects with file, place and problem\n" +
               tableOptions + "\n" + tableNote;
    // The warning to copy the files comes between the options and tableNote, each set apart by a
    // blank line.
    if (command == "rebuild")
        return usageOf(command) +
               "\n\nWrites NEWTABLE, a sound table of the same structure, validity checks and\n"
               "password, with every row that can be read from TABLE: for Paradox those of the\n"
               "block chain and those of blocks the chain lost, each once, in key order for a\n"
               "keyed table; for dBASE every live record that decodes; for text every line\n"
               "that converts. Memos that cannot be read in full are left blank. Prints what\n"
               "it recovered and what it could not. A change a killed writer left is rolled\n"
               "back first, in a copy. Without --in-place, TABLE itself is never written.\n\n"
               "  --in-place      rebuild beside TABLE under its exclusive lock\n"
               "                  and put the new files in its place once complete; the\n"
               "                  damaged files are kept as NAME.damaged-DATE-TIME.*\n" +
               tableOptions + "\n" + "Copy the table's files somewhere safe before a rebuild.\n\n" +
               tableNote;
    // Ends with "SOURCE is a TABLE:" followed by tableNote, so the note on table names describes
    // SOURCE here.
    if (command == "copy")
        return usageOf(command) +
               "\n\nAdds the rows of the table SOURCE that DESTINATION does not hold yet, all in\n"
               "one transaction: a second run adds nothing, a run after the log grew adds the\n"
               "new rows. Rows are told apart by their values; a row that occurs twice in the\n"
               "source is copied twice. DESTINATION is\n"
               "  postgresql://... or postgres://...   a PostgreSQL table (a libpq connection\n"
               "                  URI; the password from it, PGPASSWORD or ~/.pgpass)\n"
               "  sqlite:PATH, PATH.sqlite, PATH.sqlite3   a table in an SQLite database file\n"
               "  a table file    .DB, .DBF or .TXT, by its extension; created with the source's\n"
               "                  structure, or appended to when its fields match by name\n"
               "A missing database table is created with a column for each field and the column\n"
               "errlog_source, which names the source, so the logs of many machines share one\n"
               "table; an existing one must have those columns by name (others stay blank).\n\n"
               "  --table NAME         the database table (default: the source's base name)\n"
               "  --source-name NAME   the source's errlog_source (default: host name and the\n"
               "                       table's path)\n" +
               tableOptions + waitOption +
               "\nThose from --driver on are the source's. SOURCE is a TABLE:\n" + tableNote;
    // The general help, for any name not matched above: usageOf gives the general usage line for
    // the same names, so the two texts always go together.
    return usageOf(command) +
           "\n\nThe command-line companion of the errlog viewer.\n\n"
           "  info     show a table's structure and validity checks\n"
           "  dump     write every row as CSV or JSON\n"
           "  sample   create a sample error log\n"
           "  append   add a row\n"
           "  set      change fields of a row\n"
           "  delete   delete rows\n"
           "  check    find what is wrong with a damaged table\n"
           "  rebuild  write a sound copy of a damaged table with every row that can be read\n"
           "  copy     add a table's new rows to another table, SQLite or PostgreSQL\n\n"
           "  --help      show this help (errlog COMMAND --help: the command's own)\n"
           "  --version   show the version\n\n"
           "Exit codes: 0 success, 1 engine error, 2 bad usage, 128+N stopped by signal N.\n";
}

}  // namespace errlog::cli
