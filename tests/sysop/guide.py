"""guide.py — reads the sysop's guide (release/SYSOP.TXT) the way the release checks need it:
its numbered sections, the list of release files, and the sample drop files it prints."""
import re

HEADING = re.compile(r"^(\d+)\. ([A-Z][A-Z0-9 .:,'-]*)$")
LIST_ENTRY = re.compile(r"^  (\S+)\s{2,}\S")      # "  NAME   what it is"
TABLE_CELL = re.compile(r"(\d+) (.*?)(?=\s{2,}\d+ |\s*$)")  # "  14  value   27 value"
FIELD_ROW = re.compile(r"^ {2,5}(\d+)  (\S.*?)\s{2,}\S")     # "    10  Jane Caller    read: ..."
MAX_COLUMNS = 79


def read_lines(path):
    """The guide's lines without their line ends (LF or CR LF)."""
    with open(path, "rb") as f:
        return [line.rstrip(b"\r").decode("ascii") for line in f.read().split(b"\n")][:-1]


def sections(lines):
    """{number: (title, [lines of the section])}, the headings being "N. TITLE" in capitals."""
    found, current = {}, None
    for line in lines:
        m = HEADING.match(line)
        if m:
            current = int(m.group(1))
            found[current] = (m.group(2), [])
        elif current is not None:
            found[current][1].append(line)
    return found


def section(lines, title):
    for name, body in sections(lines).values():
        if name == title:
            return body
    raise KeyError(f"the guide has no section {title!r}")


def release_lists(lines):
    """The lists of the release's section, each with the paragraph that leads it: [(lead, [names])],
    names as paths with "/" (DOS names say "\\")."""
    lists, lead, in_list = [], "", False
    for line in section(lines, "FILES IN THIS RELEASE"):
        m = LIST_ENTRY.match(line)
        if m:
            if not in_list:
                lists.append((" ".join(lead.split()), []))
                in_list = True
            lists[-1][1].append(m.group(1).replace("\\", "/"))
        elif not line.strip():
            if not in_list:
                continue
            in_list, lead = False, ""
        elif not line.startswith("   "):  # a list entry's second line is indented deeper
            lead += " " + line
            in_list = False
    return lists


def release_list(lines, lead):
    """The names in the list whose leading paragraph starts with `lead`."""
    for text, names in release_lists(lines):
        if text.startswith(lead):
            return names
    raise KeyError(f"the release's section has no list after {lead!r}")


ARCHIVES_LEAD, COMMON_LEAD, DOS_LEAD, LINUX_LEAD = ("The release is one archive", "Every archive holds",
                                                    "The DOS archive holds", "Each Linux archive holds")


def release_archives(lines, version):
    """The archives the guide names, with the version filled in."""
    return [name.replace("@VERSION@", version) for name in release_list(lines, ARCHIVES_LEAD)]


def release_files(lines):
    """Every file the guide says an archive of the release holds."""
    return release_list(lines, COMMON_LEAD) + release_list(lines, DOS_LEAD) + release_list(lines, LINUX_LEAD)


def _block_after(body, lead):
    """The lines after the paragraph that starts with `lead`, up to the next empty line."""
    at = next(i for i, line in enumerate(body) if line.startswith(lead))
    while body[at].strip():
        at += 1
    at += 1
    block = []
    while at < len(body) and body[at].strip():
        block.append(body[at])
        at += 1
    return block


def printed_door_sys(lines):
    """{line number: text} of the DOOR.SYS sample the guide prints in columns."""
    cells = {}
    for row in _block_after(section(lines, "THE DROP FILES: DOOR.SYS AND DOOR32.SYS"), "SAMPLE\\DOOR.SYS is"):
        for number, text in TABLE_CELL.findall(row):
            cells[int(number)] = text.strip()
    return cells


def printed_door32_sys(lines):
    """The lines of the DOOR32.SYS sample the guide prints."""
    block = _block_after(section(lines, "THE DROP FILES: DOOR.SYS AND DOOR32.SYS"), "SAMPLE\\DOOR32.SYS is")
    return [line.strip() for line in block]


def field_examples(lines, table_lead):
    """{line number: example} from a field table whose header line starts with `table_lead`."""
    body = section(lines, "THE DROP FILES: DOOR.SYS AND DOOR32.SYS")
    at = next(i for i, line in enumerate(body) if line.startswith(table_lead))
    examples = {}
    for line in body[at + 1:]:
        if not line.strip():
            break
        m = FIELD_ROW.match(line)
        if m:
            examples[int(m.group(1))] = m.group(2)
    return examples


def drop_file_lines(path):
    with open(path, "rb") as f:
        return [line.rstrip(b"\r").decode("ascii") for line in f.read().split(b"\n")][:-1]
