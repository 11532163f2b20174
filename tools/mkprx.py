#!/usr/bin/env python3
"""Turns a guest program linked at address 0 with kept relocations (-Wl,-q) into the console's
relocatable module format.

    mkprx.py INPUT.elf OUTPUT.prx

The file keeps its layout; what changes:
  - the ELF type becomes 0xFFA0 (relocatable module);
  - every REL section that patches a loaded section becomes a module relocation section
    (type 0x700000A0) with the same name. Its entries hold r_offset relative to the program
    header the patched word lies in, and in r_info the type (bits 0-7), that header's index
    (bits 8-15) and the index of the header whose load address is added (bits 16-23, the one
    holding the symbol's section). PC-relative entries and entries against absolute or
    undefined symbols move with nothing and are dropped;
  - REL sections of sections that are not loaded become empty SHT_NULL sections;
  - the first loadable segment's physical address holds the file offset of the module-info
    record, which is how the console finds it without section headers.
The guest bytes of the result loaded at base B equal those of the same sources linked at B.
"""

import os
import struct
import sys

SHT_NULL = 0
SHT_REL = 9
SHT_PRX_RELOCATION = 0x700000A0
SHF_ALLOC = 0x2
SHN_UNDEF = 0
SHN_LORESERVE = 0xFF00
SHN_ABS = 0xFFF1
PT_LOAD = 1
ET_EXEC = 2
ET_PRX = 0xFFA0
EM_MIPS = 8

R_MIPS_NONE = 0
R_MIPS_32 = 2
R_MIPS_26 = 4
R_MIPS_HI16 = 5
R_MIPS_LO16 = 6
R_MIPS_PC16 = 10
MOVED = {R_MIPS_32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16}
POSITION_INDEPENDENT = {R_MIPS_NONE, R_MIPS_PC16}

MODULE_INFO_SECTIONS = (".rodata.sceModuleInfo", ".sceModuleInfo")
MODULE_INFO_SIZE = 52


class ConvertError(Exception):
    pass


class Section:
    TYPE_FIELD = 4
    SIZE_FIELD = 20

    def __init__(self, header_offset, raw):
        (self.name_offset, self.type, self.flags, self.addr, self.offset, self.size,
         self.link, self.info, self.addralign, self.entsize) = struct.unpack("<10I", raw)
        self.header_offset = header_offset
        self.name = ""

    def rewrite(self, data, section_type, size):
        struct.pack_into("<I", data, self.header_offset + Section.TYPE_FIELD, section_type)
        struct.pack_into("<I", data, self.header_offset + Section.SIZE_FIELD, size)


class Segment:
    def __init__(self, raw):
        (self.type, self.offset, self.vaddr, self.paddr, self.filesz, self.memsz,
         self.flags, self.align) = struct.unpack("<8I", raw)


def parse(data):
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise ConvertError("not an ELF file")
    if data[4] != 1 or data[5] != 1:
        raise ConvertError("not a 32-bit little-endian ELF file")
    (e_type, e_machine, _, _, e_phoff, e_shoff, _, _, e_phentsize, e_phnum, e_shentsize,
     e_shnum, e_shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
    if e_machine != EM_MIPS:
        raise ConvertError("not a MIPS program")
    if e_type != ET_EXEC:
        raise ConvertError("ELF type %#x is not a linked executable" % e_type)
    segments = [Segment(data[e_phoff + i * e_phentsize:e_phoff + i * e_phentsize + 32])
                for i in range(e_phnum)]
    sections = []
    for i in range(e_shnum):
        at = e_shoff + i * e_shentsize
        sections.append(Section(at, data[at:at + 40]))
    if e_shstrndx < e_shnum:
        table = sections[e_shstrndx]
        names = data[table.offset:table.offset + table.size]
        for s in sections:
            end = names.find(b"\0", s.name_offset)
            s.name = names[s.name_offset:end].decode("ascii", "replace") if end >= 0 else ""
    return e_phoff, e_phentsize, segments, sections


def segment_of_address(segments, address, size_rule):
    for index, seg in enumerate(segments):
        if seg.type == PT_LOAD and seg.vaddr <= address < seg.vaddr + size_rule(seg):
            return index
    return None


def segment_of_section(segments, section):
    # A section may be empty and sit at the very end of its segment.
    for index, seg in enumerate(segments):
        if seg.type == PT_LOAD and seg.vaddr <= section.addr <= seg.vaddr + seg.memsz:
            return index
    return None


def convert(data):
    data = bytearray(data)
    e_phoff, e_phentsize, segments, sections = parse(data)
    loads = [s for s in segments if s.type == PT_LOAD]
    if not loads:
        raise ConvertError("no loadable segment")
    if min(s.vaddr for s in loads) != 0:
        raise ConvertError("not linked at address 0 (link with ADDRESS 0)")
    # The linked words hold addresses from 0, which is right for a value segment at 0 only;
    # guest/guest.ld makes one.
    if len(loads) != 1:
        raise ConvertError("more than one loadable segment (link with guest/guest.ld)")
    rel_sections = [s for s in sections if s.type == SHT_REL]
    if not rel_sections:
        raise ConvertError("no relocations kept (link with -Wl,-q)")

    for rel in rel_sections:
        if rel.info >= len(sections):
            raise ConvertError("%s patches no section" % rel.name)
        target = sections[rel.info]
        if not target.flags & SHF_ALLOC:
            rel.rewrite(data, SHT_NULL, 0)
            continue
        symtab = sections[rel.link]
        entries = []
        for i in range(rel.size // 8):
            r_offset, r_info = struct.unpack_from("<II", data, rel.offset + 8 * i)
            rtype, symbol_index = r_info & 0xFF, r_info >> 8
            if rtype in POSITION_INDEPENDENT:
                continue
            if rtype not in MOVED:
                raise ConvertError(
                    "relocation type %d at %#x in %s cannot be moved; build with -G0 -fno-pic "
                    "-mno-abicalls" % (rtype, r_offset, rel.name))
            shndx = struct.unpack_from("<H", data, symtab.offset + 16 * symbol_index + 14)[0]
            if symbol_index == 0 or shndx in (SHN_UNDEF, SHN_ABS) or shndx >= SHN_LORESERVE:
                continue
            offset_segment = segment_of_address(segments, r_offset, lambda s: s.filesz)
            if offset_segment is None:
                raise ConvertError("relocation at %#x patches no file-backed segment" % r_offset)
            value_segment = segment_of_section(segments, sections[shndx])
            if value_segment is None:
                raise ConvertError("relocation at %#x refers to an unloaded section" % r_offset)
            entries.append(struct.pack(
                "<II", r_offset - segments[offset_segment].vaddr,
                rtype | offset_segment << 8 | value_segment << 16))
        blob = b"".join(entries)
        data[rel.offset:rel.offset + rel.size] = blob + bytes(rel.size - len(blob))
        rel.rewrite(data, SHT_PRX_RELOCATION, len(blob))

    info = next((s for s in sections if s.name in MODULE_INFO_SECTIONS), None)
    if info is None or info.size < MODULE_INFO_SIZE:
        raise ConvertError("no module-info record (declare MODULE_INFO from guest/include/module.h)")
    first = next(i for i, s in enumerate(segments) if s.type == PT_LOAD)
    seg = segments[first]
    record = seg.offset + (info.addr - seg.vaddr)
    if not (seg.vaddr <= info.addr and info.addr + MODULE_INFO_SIZE <= seg.vaddr + seg.filesz):
        raise ConvertError("the module-info record is not in the first loadable segment")
    struct.pack_into("<I", data, e_phoff + first * e_phentsize + 12, record)
    struct.pack_into("<H", data, 16, ET_PRX)
    return bytes(data)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: mkprx.py INPUT.elf OUTPUT.prx\n")
        return 2
    source, target = argv[1], argv[2]
    with open(source, "rb") as f:
        data = f.read()
    try:
        out = convert(data)
    except (ConvertError, struct.error, IndexError) as e:
        sys.stderr.write("[mkprx] %s: %s\n" % (source, e))
        return 1
    temporary = target + ".tmp"
    with open(temporary, "wb") as f:
        f.write(out)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
