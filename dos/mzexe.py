#!/usr/bin/env python3
"""mzexe.py — wraps a linked small-model image in a 32-byte MZ header (no relocations).

Usage: mzexe.py IMAGE.bin CODE_BYTES DATA_IMAGE_BYTES DATA_TOTAL_BYTES ENTRY STACK_TOP OUT.EXE
The image is the code, padded to a paragraph, then the data image. DOS loads it at the load
segment L: CS = L (code at offset 0), SS = L + code paragraphs = the data segment, and the
memory after the image (min alloc) gives that segment its full 64 KiB for .bss, heap and stack.
SP starts at STACK_TOP, the linker script's __stack_top.
"""
import struct
import sys

PARAGRAPH = 16
SEGMENT_BYTES = 65536
HEADER_PARAGRAPHS = 2       # the 28-byte header, padded to 32


def main():
    image_path, code, data_image, data_total, entry, stack_top, out_path = sys.argv[1:]
    code, data_image, data_total, entry = int(code), int(data_image), int(data_total), int(entry, 0)
    stack_top = int(stack_top, 0)
    image = open(image_path, 'rb').read()
    code_paragraphs = (code + PARAGRAPH - 1) // PARAGRAPH
    expected = code_paragraphs * PARAGRAPH + data_image
    if len(image) > expected:
        sys.exit(f"mzexe: {image_path} holds {len(image)} bytes, expected {expected}")
    image = image.ljust(expected, b'\0')  # objcopy leaves off trailing zero data
    image_paragraphs = (len(image) + PARAGRAPH - 1) // PARAGRAPH
    # The data segment needs 64 KiB from its base; the image supplies the first data_image bytes.
    min_alloc = code_paragraphs + SEGMENT_BYTES // PARAGRAPH - image_paragraphs
    file_bytes = HEADER_PARAGRAPHS * PARAGRAPH + len(image)
    pages, last = (file_bytes + 511) // 512, file_bytes % 512
    header = struct.pack('<2s13H', b'MZ', last, pages, 0, HEADER_PARAGRAPHS,
                         min_alloc, min_alloc,            # no more than we need: DOS keeps the rest
                         code_paragraphs, stack_top,       # SS (relocated by DOS), SP
                         0, entry, 0,                      # checksum, IP, CS
                         0x1C, 0)                          # relocation table (empty), overlay
    with open(out_path, 'wb') as f:
        f.write(header.ljust(HEADER_PARAGRAPHS * PARAGRAPH, b'\0'))
        f.write(image)


if __name__ == '__main__':
    main()
