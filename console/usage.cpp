// usage.cpp — each program's usage screen: its name, the version and its usage lines, for /?.
#include "console/usage.h"

#include "common/version.h"
#include "console/console.h"
#include "platform/platform.h"

// Kept apart from the runtime codes so that a program can list its own codes between the two, as
// BOPSLATE does with 99.
const char UsageExitCodesHeading[] =
    "Exit codes:\n"
    "    0  every end that the program reaches by itself";
const char UsageRuntimeExitCodes[] =
    "  100  runtime error: a read got fewer bytes than asked\n"
    "  101  runtime error: a write stored fewer bytes than asked\n"
    "  203  runtime error: out of memory\n"
    "  255  Ctrl-Break on the local keyboard\n"
    "  any other: the DOS error number of a failed file operation";

// Only the argument's letter is raised to upper case, so upperLetter must come in upper case; '?'
// passes unchanged. Whatever follows the letter is ignored: "-n:2" matches 'N'.
bool IsOption(const char* argument, uint8_t length, char upperLetter) {
    if (length < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
    char letter = argument[1];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    return letter == upperLetter;
}

// "/N:2" gives 3 and "/N2" gives 2; a bare "/N" gives 2, its own length, so the value is empty.
uint8_t OptionValueStart(const char* argument, uint8_t length) { return (length >= 3 && argument[2] == ':') ? 3 : 2; }

bool UsageAsked() {
    uint8_t count = ArgumentCount();
    for (uint8_t index = 1; index <= count; ++index) {
        char argument[ArgumentRoom];
        uint8_t length = Argument(index, argument, sizeof argument);
        // The exact length keeps "/?x" from counting as a request for help.
        if (length == 2 && IsOption(argument, length, '?')) return true;
    }
    return false;
}

// A text of one or more lines: each "\n" is a line end on the screen.
static void WriteLines(const char* text) {
    for (const char* at = text; *at != 0; ++at) {
        if (*at == '\n')
            ConsoleNewLine();
        else
            ConsoleWrite(static_cast<uint8_t>(*at));
    }
    // The last line end is added here, so texts carry none of their own, and an empty synopsis
    // still finishes the "Usage:" row.
    ConsoleNewLine();
}

[[noreturn]] void ShowUsage(const ProgramDescription& program) {
    ConsoleWriteText(TextView(program.name));
    ConsoleWriteText(TextView(" "));
    ConsoleWriteText(TextView(ReleaseVersion));
    ConsoleWriteText(TextView(" - "));
    WriteLines(program.title);
    ConsoleWriteText(TextView("Usage: "));
    ConsoleWriteText(TextView(program.name));
    if (program.synopsis[0] != 0) ConsoleWriteText(TextView(" "));
    WriteLines(program.synopsis);
    // The list has no count: without its closing nullptr the loop would run past the end.
    for (const char* const* line = program.usage; *line != nullptr; ++line) WriteLines(*line);
    ExitProgram(0);
}
