#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Run from anywhere:  fuzz/make_seeds.py DEMO_ROM TEST_ROM SYSTEM_DISK
(the demo firmware, the end-to-end test ROM and the demo system disk as the
build makes them). Each seed is a small input in the layout that its
target's source describes; the seeds only give the fuzzer a start in the
paths that matter, the fuzzer finds the rest.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# ---- floppy: one byte an access (low 3 bits), a value word for the writes
MSR, DR_R, DR_W, CR_R, CR_W, BR, BCR_R, BCR_W = range(8)


def fdc(*ops):
    out = bytearray()
    for op in ops:
        if isinstance(op, tuple):
            out.append(op[0])
            out += struct.pack("<H", op[1])
        else:
            out.append(op)
    return out


def command(*values):
    return [(DR_W, v) for v in values]


def floppy_seeds():
    read = ([(CR_W, 3)] + command(0o106, 0, 5, 1, 3, 1, 2, 0o33, 0o377)
            + [BCR_R] + [BR] * 16 + [DR_R] * 7 + [MSR])
    write("fuzz_floppy", "read_data", fdc(*read))
    past_end = ([(CR_W, 0)] + command(0o106, 4, 79, 1, 10, 2, 10, 0o33, 0o377)
                + [BCR_R] + [BR] * 8 + [DR_R] * 7 + [MSR])
    write("fuzz_floppy", "read_past_end", fdc(*past_end))
    seek = (command(0o17, 1, 20) + command(0o10) + [DR_R, DR_R, MSR]
            + command(0o7, 0) + command(0o3, 0xAF, 2))
    write("fuzz_floppy", "seek_sense", fdc(*seek))
    odd = (command(0o105, 3, 200, 0, 0, 2, 0, 0, 0) + [DR_R] * 3
           + command(0x55, 1, 2) + [(BCR_W, 0o20), (CR_W | 0o10, 0)]
           + command(0o10) + command(1, 2) + [DR_R] * 4 + [0o200 | MSR])
    write("fuzz_floppy", "odd_sequences", fdc(*odd))
    # drive 1 keeps its writes (an FDDMSR read with bit 6, drive in bit 3),
    # FDDBR writes (an FDDBR read with bit 6), WRITE DATA at its last sector
    keep = ([0o100 | 0o10 | MSR, BCR_R] + [(0o100 | BR, 0o100 + i) for i in range(12)] + [(CR_W, 3)]
            + command(0o105, 1, 79, 1, 10, 2, 10, 0o33, 0o377) + [DR_R] * 7 + [MSR])
    write("fuzz_floppy", "write_data", fdc(*keep))


# ---- disassembler: address (32 bits), three words high byte first, a flag
def instr(address, *words, pad=0):
    ws = list(words) + [0] * (3 - len(words))
    out = bytearray(struct.pack("<I", address))
    for w in ws:
        out += bytes([w >> 8 & 0xFF, w & 0xFF])
    out.append(pad)
    return out


def disassembler_seeds():
    write("fuzz_disassembler", "moves", instr(0o1000, 0o012737, 0o1234, 0o5670)
          + instr(0o177776, 0o016767, 0o177776, 0o2, pad=1))
    write("fuzz_disassembler", "branches", instr(0o2000, 0o000777) + instr(0o2000, 0o001400)
          + instr(0o2000, 0o077101) + instr(0o2000, 0o004767, 0o100))
    write("fuzz_disassembler", "halt_mode", instr(0, 0o000002) + instr(0, 0o000010)
          + instr(0, 0o000020) + instr(0, 0o000030) + instr(0, 0o170000))
    write("fuzz_disassembler", "aliases", instr(0o500, 0o010046) + instr(0o500, 0o012600)
          + instr(0o500, 0o042700, 0o177400) + instr(0o500, 0o052737, 1, 0o161000))


def round_trip_seeds():
    for name, address, words in [("move", 0o1000, (0o016767, 0o177776, 0o2)),
                                 ("branch", 0o2000, (0o001377, 0, 0)),
                                 ("halt_mode", 0o500, (0o000020, 0, 0)),
                                 ("alias", 0o177772, (0o042737, 0o177400, 0o161000))]:
        write("fuzz_round_trip", name, struct.pack("<H", address)
              + b"".join(struct.pack(">H", w) for w in words))


# ---- assembler: a flag byte (origin, length, fill, listing), then source
def assembler_seeds(sources):
    for name, path in sources:
        with open(path, "rb") as f:
            write("fuzz_assembler", name, bytes([0o10]) + f.read())
    small = b"""        .title t
        . = 1000
start:  mov #start, r0      ; 'x
1$:     movb (r0)+, @#177566
        bne 1$
        sob r1, 1$
        .word 1, -2, <3+4>*5, 'a, "bc
        .byte 377, ^o17, ^xFF
        .ascii /abc/
        .asciz <15><12>"x"
        .even
        .blkw 3
        .blkb 5
x = . - start
        .org 2000
        rdpc r0
        add @-(pc), 10(sp)
        jmp @(r5)+
        .end
"""
    write("fuzz_assembler", "directives", bytes([3]) + struct.pack("<HH", 0o1000, 0o4000) + small)
    errors = b" mov r0\n bne far\n.word undefined\nlab: lab: halt\n .org -1\n . = 177777\n .word 1\n"
    write("fuzz_assembler", "errors", bytes([0o14]) + errors)


# ---- video: options, CPU mode, small size, back buffer sizes, header, patches
def patches(pairs):
    out = bytearray()
    for address, data in pairs:
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            out += struct.pack("<I", address + i)[:3] + bytes([len(chunk)]) + chunk
    return out


def descriptor(data_word, group, depth, density, length_code, bank):
    return (data_word | group << 20 | depth << 22 | density << 24 | length_code << 26
            | (1 << 31 if bank else 0))


def display_list(modes, palette_word=0x100, table_word=0x400, list_word=0x800, data_word=0x1000):
    header = struct.pack("<III", 0, palette_word, table_word)
    palette = bytes((i * 37 + 11) & 0xFF for i in range(2048))
    table = b"".join(struct.pack("<I", list_word + (line % 3)) for line in range(300))
    words = b"".join(struct.pack("<I", descriptor(data_word, *m)) for m in modes)
    data = bytes((i * 73 + 5) & 0xFF for i in range(1024))
    return header, patches([(palette_word * 4, palette), (table_word * 4, table),
                            (list_word * 4, words), (data_word * 4, data)])


def video_seeds():
    all_modes = [(g % 4, mode & 3, mode >> 2, 25 + mode % 6, mode % 2)
                 for g, mode in enumerate(m for m in range(16) if m != 12)]
    for n, (options, modes) in enumerate([
            (0o200, all_modes),
            (0o241, [(1, 3, 1, 20, True), (2, 3, 3, 10, False), (0, 0, 0, 0, False)]),
            (0o340 | 0o20, [(3, 2, 2, 30, True), (0, 0, 3, 12, False)]),
            (0o100, [(0, 1, 0, 28, False), (0, 0, 3, 29, False)])]):  # mode 12 ends the frame
        header, body = display_list(modes)
        sizes = (1280 - 512) | (960 - 512) << 10 | 1 << 20
        write("fuzz_video", "list_%d" % n, bytes([options, n % 3]) + struct.pack("<I", 0x8000)[:3]
              + struct.pack("<I", sizes) + header + body)
    # Every pointer at the top of the 20-bit word space.
    header = struct.pack("<III", 0, 0xFFFFF, 0xFFF00)
    write("fuzz_video", "top_of_space", bytes([0o200, 2, 0, 0, 0]) + struct.pack("<I", 0x3FF)
          + header)


# ---- machine: options, four frames of keys and mouse, ROM part, patches
def trimmed(rom):
    return rom.rstrip(b"\xff")


def machine_seeds(demo_rom, test_rom, system_disk):
    no_input = bytes(16)
    keys = bytes([0x1E, 0, 3, 0xFD, 0x2A, 0x02, 0, 0, 0xD3, 0, 0x10, 0x10, 0x1D, 0x9D, 0, 0])
    for name, rom, options, frames, extra in [
            ("demo_rom", demo_rom, 3, no_input, patches([(1 << 22, system_disk[:2048])])),
            ("demo_rom_keys", demo_rom, 3 | 0o100 | 0o4, keys, patches([(1 << 22, system_disk[:1024])])),
            ("test_rom", test_rom, 3 | 0o30, no_input, b""),
    ]:
        rom = trimmed(rom)
        write("fuzz_machine", name, bytes([options]) + frames + struct.pack("<H", len(rom)) + rom + extra)
    # A short ROM: HALT-mode code at 0500 that starts a USER program in RAM,
    # and a display list in RAM.
    header, body = display_list([(0, 2, 1, 20, False), (1, 3, 3, 25, True)])
    rom = bytearray(b"\xff" * 0o520)
    # 0500: mov #1000, r0; mtps... kept to plain instructions the fuzzer can vary
    code = [0o012700, 0o1000, 0o005020, 0o020027, 0o2000, 0o103774, 0o000777]
    rom[0o500:0o500 + 2 * len(code)] = b"".join(struct.pack("<H", w) for w in code)
    write("fuzz_machine", "short_rom", bytes([1]) + no_input + struct.pack("<H", len(rom)) + rom
          + patches([(0, header)]) + body)


# ---- input script: the text itself
def input_script_seeds():
    write("fuzz_input_script", "every_event",
          b"1 key down A\n2 key up 0x1e\n# c\n\n3 mouse move -5 7\n3 mouse down left\n"
          b"4 mouse up middle\n5 mouse trap\n6 mouse untrap\n7 drop System.dsk\n"
          b"8 key down RightCtrl\n9 key down 0236\n")
    write("fuzz_input_script", "bad_lines",
          b"x key down A\n1 key sideways A\n0 key down A\n99999999999999999999999 key down B\n"
          b"2 mouse move 1\n2 mouse down thumb\n")


# ---- monitor input: the size of the pieces the console gives, then what a
# user types at the prompts
def monitor_input_seeds():
    write("fuzz_monitor_input", "session", b"\x04r 1F4\nl 0x500\ne\nf 0\nj 200\nv\nm\nd 100 1FF\n\n\nq\n")
    write("fuzz_monitor_input", "numbers", b"\x01r -1\nr +0x\nr 0X\nr FFFFFFFFFFFFFFFFFFFF\nr  \t\v\f\r12g\nr -\nr zz")
    write("fuzz_monitor_input", "debugger", b"\x02b 1000\nw -p 40 rw\nx r\nj g\n\ns r0 0o77\nd 10\n20\nt 3\nq")


def monitor_session_seeds(test_rom):
    rom = test_rom.rstrip(b"\xff")
    head = bytes([1]) + struct.pack("<H", len(rom)) + rom
    write("fuzz_monitor_session", "stepping", head + b"\n\nj 500\n\ne\nr 504\nv\n")
    write("fuzz_monitor_session", "files", head + b"d 500 540\nd FFF0 10\nm\nl 502\n\n\nf\nq\n")
    write("fuzz_monitor_session", "debugger",
          head + b"b 142\ng\nw 0o40100 rw\nw -p 40\nw 0o161002 r\ng\nx 140 10\nx -p 0 4\nx r\n"
          b"s 140 0A80\ns -b 4001 7\ns 0o161002 0\ns pc 140\ns psw 0\nn\nt 5\nz\nu 142\nb\nw\ng\nq\n")


# ---- states: byte 0 even, a file as it comes; odd, patches (24-bit address,
# length, bytes) over a reset machine's payload
def state_seeds():
    header = (b"Korvalith state\n" + struct.pack("<II", 1, 64) + b"PK-11/16".ljust(16, b"\0")
              + struct.pack("<IIIIII", 4218880, 819200, 5867000, 12, 1, 0))
    write("fuzz_state", "header_only", b"\0" + header)
    write("fuzz_state", "other_version", b"\0" + header[:16] + struct.pack("<I", 2) + header[20:40])
    patch = lambda address, data: struct.pack("<I", address)[:3] + bytes([len(data)]) + data
    write("fuzz_state", "cpu_fields", b"\1" + patch(8, b"\1\2\3\4") + patch(46, b"\xff\xff\xff\x7f"))
    write("fuzz_state", "section_length", b"\1" + patch(4, b"\5") + patch(60, b"XXXX"))


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    demo_rom, test_rom, system_disk = (open(p, "rb").read() for p in sys.argv[1:])
    floppy_seeds()
    disassembler_seeds()
    round_trip_seeds()
    root = os.path.dirname(HERE)
    assembler_seeds([("test_rom", os.path.join(root, "tests/machine/e2e/test_rom.s")),
                     ("demo_program", os.path.join(root, "firmware/demo_program.mac"))])
    video_seeds()
    machine_seeds(demo_rom, test_rom, system_disk)
    input_script_seeds()
    monitor_input_seeds()
    monitor_session_seeds(test_rom)
    state_seeds()


if __name__ == "__main__":
    main()
