// showrow.cpp — one wall line as the door shows it, and the door's two colours from BOPSLATE.INI.
#include "door/showrow.h"

#include "common/numbers.h"
#include "common/showtext.h"
#include "console/files.h"
#include "console/textfile.h"
#include "doorkit/doorconsole.h"
#include "platform/platform.h"

const char IniFileName[] = "BOPSLATE.INI";
const char IniWhere[] = "BOPSLATE.INI";

static void SendSpaces(uint8_t count) {
    for (uint8_t i = 0; i < count; ++i) SendString(TextView(" "));
}

void ShowWallRow(WallRecord& record, uint8_t textColor, uint8_t nameColor) {
    SendString(TextView(" "));
    SetColor(textColor);
    MakeShowable(record.LineText);
    BlankControls(record.ShownName);  // a name is never meant to act on a terminal
    SendString(record.LineText);  // colour codes in the line take effect here
    SendSpaces(static_cast<uint8_t>(NameColumn - LineColumn - record.LineText.Length()));
    SetColor(nameColor);
    SendLine(record.ShownName);
}

static bool IniColor(TextView line, uint8_t* color) {
    int32_t value = 0;
    uint8_t bad = 0;
    if (!TextToNumber(line, &value, &bad)) return false;
    *color = static_cast<uint8_t>(value);  // the low 8 bits are the attribute
    return true;
}

// Each line whole, up to 255 characters; a missing line reads empty, which is no number (an
// empty file is bad at once).
static ShortString<255> IniReadLine(TextFile& file) {
    ShortString<255> line{};
    if (!TextReadLine(file, line)) line.Clear();
    if (file.error) RuntimeError(file.error, IniWhere);
    return line;
}

bool ReadIniColors(uint8_t* textColor, uint8_t* nameColor) {
    uint16_t handle = FileOpen(IniFileName, OpenRead | ShareDenyNone, IniWhere);  // every node reads it
    TextFile file;
    TextStart(file, handle);
    uint8_t text = 0, name = 0;
    bool good = IniColor(IniReadLine(file), &text) && IniColor(IniReadLine(file), &name);
    FileClose(handle, IniWhere);
    if (!good) return false;
    *textColor = text;
    *nameColor = name;
    return true;
}
