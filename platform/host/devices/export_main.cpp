// export_main.cpp — bopslate-export: the wall for a web page or a script, written in one step.
//
// The door's own code draws the wall's rows on a simulated PC (tools/wallexport.cpp); this
// start-up takes the options, runs that in the door's folder, turns the rows into the format
// asked for and writes them to standard output, or to a file through a temporary file in the
// same folder and a rename, so that a web server serves the old page or the new one, never half.
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/version.h"
#include "platform/host/devices/devices.h"
#include "platform/host/pcmodel/pcmodel.h"
#include "platform/platform.h"
#include "tools/wallexport.h"

// Parses the options before touching the simulated PC, then runs ProgramMain on it and formats
// what the run collected. ProgramMain takes no arguments, so the colour setting reaches it through
// file-level variables, and rows come back the same way: TakeRow, installed as the export's row
// hook, appends them to Rows. The output is built as one string and written only after a run that
// ended with code 0, so a failed run leaves an existing output file untouched.
static const char* const Usage[] = {
    "  --format text|json|html|page  text (the default): the rows as the door shows\n"
    "      them, UTF-8; json: an array, one object a row; html: a <pre> fragment with\n"
    "      a class for each of the PC's 16 colours; page: a whole page with its style",
    "  --output FILE   write FILE in one step (a temporary file, then a rename);\n"
    "                  without it the wall goes to standard output",
    "  --authors       also the callers who wrote the lines, the anonymous ones too",
    "  --codes \"A B C\" the colours of ~1 ~2 ~3 as in DOOR.SYS line 41 (default 15 7 8)",
    "  DOOR_FOLDER     where BOPSLATE.DAT and BOPSLATE.INI lie (default: here)",
    "  --help, --version  this text; the version",
    "Exit codes:\n"
    "    0  written\n"
    "    1  a bad option, no wall, a bad BOPSLATE.INI, or the output could not be\n"
    "       written (standard error says which)\n"
    "  2..255  a failed read of the wall: the DOS error number (100: a short read)",
    nullptr,
};
const ProgramDescription ThisProgram = {"BOPSLATE-EXPORT", "the graffiti wall for web pages and scripts",
                                        "[--format text|json|html|page] [--output FILE] [--authors] [DOOR_FOLDER]",
                                        Usage};

namespace {
const char Command[] = "bopslate-export";

std::string CodeColors;
// Kept apart from CodeColors so that an empty --codes value still counts as given.
bool CodesGiven = false;
std::vector<WebWallRow> Rows;

// Splits the flat cell bytes into pairs, cell i taking bytes 2i and 2i+1, and turns the columns
// counted from 1 into offsets from 0: textColumn 1 becomes textStart 0. The author is copied by
// length, not up to a terminating zero.
void TakeRow(const ExportRow& row, const WallRecord& record) {
    WebWallRow web;
    for (uint8_t i = 0; i < ExportColumns; ++i) web.cells.push_back({row.cells[2 * i], row.cells[2 * i + 1]});
    web.textStart = row.textColumn - 1u;
    web.textCells = row.textCells;
    web.nameStart = row.nameColumn - 1u;
    web.nameCells = row.nameCells;
    TextView author = record.AuthorName;
    web.author.assign(reinterpret_cast<const char*>(author.text), author.length);
    Rows.push_back(web);
}

int Fail(const std::string& words) {
    fprintf(stderr, "%s: %s\n", Command, words.c_str());
    return 1;
}

int BadOption(const std::string& words) {
    fprintf(stderr, "%s: %s (%s --help lists the options)\n", Command, words.c_str(), Command);
    return 1;
}

void PrintHelp() {
    printf("%s %s - %s\nUsage: %s %s\n", Command, ReleaseVersion, ThisProgram.title, Command, ThisProgram.synopsis);
    // The nullptr that closes Usage ends this loop; without it the loop would run past the table.
    for (const char* const* line = ThisProgram.usage; *line; ++line) printf("%s\n", *line);
}

// write may take only part of the text, so the loop goes on from the bytes already taken and
// retries after a signal. Empty text succeeds without a call.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

// The new file beside the old one (a rename does not cross file systems), with the old one's
// permissions, or the umask's for a new name; whoever reads the name meanwhile gets the whole
// old file.
int WriteInOneStep(const std::string& path, const std::string& text) {
    // dirname may change the string it is given, so it works on a copy and path stays whole for
    // the rename and the messages.
    std::string copy = path;
    std::string folder = dirname(&copy[0]);
    std::string temporary = folder + "/.bopslate-export.XXXXXX";
    // mkstemp fills in the X's in place, so temporary then holds the real name that rename and
    // unlink need.
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return Fail(folder + ": " + strerror(errno));
    struct stat old;
    mode_t mode;
    if (stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // a new file mode 0644.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // mkstemp creates the file for its owner alone, hence the fchmod. The data is synced before
    // the rename, so that a crash does not leave the name on unwritten contents.
    bool ok = WriteAll(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // Saved now because close and unlink may overwrite errno; the first failure is the one
    // reported.
    int error = errno;
    if (close(fd) != 0 && ok) ok = false, error = errno;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        unlink(temporary.c_str());
        return Fail(path + ": " + strerror(error));
    }
    return 0;
}
}  // namespace

// The length is one byte, so it is capped at 255: a plain cast would turn 256 into 0.
void ProgramMain() { ExportWall(TextView(reinterpret_cast<const uint8_t*>(CodeColors.data()),
                                          static_cast<uint8_t>(CodeColors.size() > 255 ? 255 : CodeColors.size())),
                                 CodesGiven); }

int main(int argc, char** argv) {
    WebFormat format = WebFormat::Text;
    bool authors = false;
    std::string output, folder;
    bool folderGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits, so a value may contain more of them, and a folder name with
        // '=' stays whole because it lacks the leading dashes.
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        // Takes the value after '=' or else the next argument; i is captured by reference, so the
        // loop then skips the argument used up here.
        auto take = [&](std::string* into) {
            if (hasValue) {
                *into = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (arg == "--help") {
            PrintHelp();
            return 0;
        } else if (arg == "--version") {
            printf("%s %s\n", Command, ReleaseVersion);
            return 0;
        } else if (arg == "--format") {
            std::string name;
            if (!take(&name)) return BadOption("--format needs text, json, html or page");
            if (name == "text") format = WebFormat::Text;
            else if (name == "json") format = WebFormat::Json;
            else if (name == "html") format = WebFormat::Html;
            else if (name == "page") format = WebFormat::Page;
            else return BadOption("--format " + name + ": text, json, html or page");
        } else if (arg == "--output") {
            if (!take(&output) || output.empty()) return BadOption("--output needs a file name");
        } else if (arg == "--codes") {
            if (!take(&CodeColors)) return BadOption("--codes needs up to three colours, as \"15 7 8\"");
            CodesGiven = true;
        } else if (arg == "--authors" && !hasValue) {
            // With a value attached, as in --authors=1, this branch is passed over and the
            // argument is refused as unknown.
            authors = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return BadOption("no option " + std::string(argv[i]));
        } else if (folderGiven) {
            return BadOption("one door folder only");
        } else {
            folder = arg;
            folderGiven = true;
        }
    }
    // Must come before the chdir below, or a relative name would land in the door's folder.
    if (!output.empty() && output[0] != '/') {  // named from where the command was given
        char here[4096];
        if (!getcwd(here, sizeof here)) return Fail(std::string("the current folder: ") + strerror(errno));
        output = std::string(here) + "/" + output;
    }
    if (folderGiven && chdir(folder.c_str()) != 0) return Fail(folder + ": " + strerror(errno));

    SimReset();
    // The simulated program gets an empty command line; the options here are not passed on to it.
    SimSetArguments({});
    // The hook has to be set before SimRun, since the rows arrive during that call.
    SetExportRowHook(TakeRow);
    int code = SimRun(ProgramMain);
    if (code != 0) {
        std::string said = SimSysopEnd();
        if (said.empty()) {  // the file-failure rule's words stand on the PC's screen
            const uint8_t* memory = SimMemory();
            // A segment times 16 is its offset in the PC's memory; from there 25 rows of text are
            // read.
            said = ScreenText(memory + ColorTextSegment * 16, ExportColumns, 25);
            while (!said.empty() && said.back() == '\n') said.pop_back();
        } else {
            said = Cp437Text(said.c_str());
        }
        fprintf(stderr, "%s: %s%s\n", Command, folderGiven ? (folder + ": ").c_str() : "", said.c_str());
        // The run's own code is passed on, so a script can tell a failed read from the 1 that Fail
        // returns.
        return code;
    }
    std::string text = WebWallText(Rows, format, authors);
    if (output.empty()) return WriteAll(1, text) ? 0 : Fail(std::string("standard output: ") + strerror(errno));
    return WriteInOneStep(output, text);
}
