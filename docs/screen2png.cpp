// screen2png.cpp — draws a screen dump as a PNG picture through libansilove, the renderer the
// BBS art world uses for CP437 screens, in the VGA's 9-dot text font.
//
// A screen dump is 80x25 cells of character and attribute (4000 bytes), then the cursor column,
// row and attribute (3 bytes). The cells are exactly what libansilove calls the BIN format, so
// they are handed over as they are; the three cursor bytes are left out, as they would otherwise
// start a 26th row.
#include <ansilove.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {
constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr size_t CellBytes = ScreenColumns * ScreenRows * 2;  // character and attribute per cell
constexpr size_t DumpBytes = CellBytes + 3;                   // then cursor column, row, attribute
constexpr uint8_t VgaDotsPerCell = 9;  // the VGA's 9th dot: box-drawing characters join up

int Fail(ansilove_ctx* context, const char* what, const char* path) {
    fprintf(stderr, "screen2png: %s %s: %s\n", what, path, ansilove_error(context));
    ansilove_clean(context);
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: screen2png DUMPFILE OUT.png\n");
        return 2;
    }
    const char* dumpPath = argv[1];
    const char* pngPath = argv[2];
    struct stat info;
    if (stat(dumpPath, &info) != 0) {
        perror(dumpPath);
        return 1;
    }
    if (static_cast<size_t>(info.st_size) != DumpBytes) {
        fprintf(stderr, "screen2png: %s has %lld bytes, a screen dump has %zu\n", dumpPath,
                static_cast<long long>(info.st_size), DumpBytes);
        return 1;
    }

    ansilove_ctx context;
    ansilove_options options;
    memset(&context, 0, sizeof context);
    memset(&options, 0, sizeof options);
    if (ansilove_init(&context, &options) != 0) return Fail(&context, "cannot start for", dumpPath);
    if (ansilove_loadfile(&context, dumpPath) != 0) return Fail(&context, "cannot read", dumpPath);
    context.length = CellBytes;  // the cells only
    options.columns = ScreenColumns;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = VgaDotsPerCell;
    options.icecolors = false;  // attribute bit 7 is blink, as on the PC, not a bright background
    if (ansilove_binary(&context, &options) != 0) return Fail(&context, "cannot draw", dumpPath);
    if (ansilove_savefile(&context, pngPath) != 0) return Fail(&context, "cannot write", pngPath);
    ansilove_clean(&context);
    return 0;
}
