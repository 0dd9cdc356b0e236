#!/usr/bin/python3
"""What an independent reader, Debian's python3-pefile, finds in a Windows
program (a self-extracting file, say), one fact a line:

    manifest OFFSET SIZE      file offset and size of the manifest (type 24, id 1)
    xml well-formed           or "xml broken: REASON"
    level LEVEL               requestedExecutionLevel's level, or "-"
    ui-access VALUE           its uiAccess, or "-"
    common-controls VERSION   the version of the common controls it depends on
    dynamic-base yes|no       DllCharacteristics
    nx-compat yes|no
    relocations-stripped yes|no
    relocations N             fixups in the base relocation directory
    relocation-sites DIGEST   SHA-1 of their addresses and types
    resources DIGEST          SHA-1 of every resource: type, name, language, data

Usage: pe_facts.py FILE [REBASED]: with REBASED, also writes a copy of FILE
made for another base address, its fixups applied, for a run that shows
the relocations complete.
"""
import hashlib
import sys
import xml.etree.ElementTree as ET

import pefile

V1 = "{urn:schemas-microsoft-com:asm.v1}"
V3 = "{urn:schemas-microsoft-com:asm.v3}"


def manifest_entry(pe):
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != 24:
            continue
        for name in kind.directory.entries:
            if name.id == 1:
                return name.directory.entries[0].data.struct
    return None


def resources_digest(pe):
    found = []
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                data = language.data.struct
                found.append((str(kind.id or kind.name), str(name.id or name.name), language.id,
                              pe.get_data(data.OffsetToData, data.Size)))
    return hashlib.sha1(repr(sorted(found)).encode()).hexdigest()


def rebase(pe, path, out, shift=0x01000000):
    """The file with every fixup applied for a base `shift` higher, and that
    base in its header: the loader then has nothing to relocate, and any
    address the fixups missed still points at the old base."""
    data = bytearray(open(path, "rb").read())
    for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", []):
        for e in block.entries:
            if e.type == 0:  # padding
                continue
            if e.type != 3:  # IMAGE_REL_BASED_HIGHLOW, the only kind in a 32-bit program
                sys.exit(f"relocation of type {e.type} at {e.rva:#x}")
            at = pe.get_offset_from_rva(e.rva)
            value = int.from_bytes(data[at:at + 4], "little")
            data[at:at + 4] = ((value + shift) & 0xFFFFFFFF).to_bytes(4, "little")
    at = pe.OPTIONAL_HEADER.get_file_offset() + 28  # ImageBase of PE32
    data[at:at + 4] = (pe.OPTIONAL_HEADER.ImageBase + shift).to_bytes(4, "little")
    open(out, "wb").write(data)


def main():
    pe = pefile.PE(sys.argv[1])
    entry = manifest_entry(pe)
    if entry is None:
        print("manifest none")
    else:
        offset = pe.get_offset_from_rva(entry.OffsetToData)
        print(f"manifest {offset} {entry.Size}")
        data = pe.get_data(entry.OffsetToData, entry.Size)
        try:
            root = ET.fromstring(data)
            print("xml well-formed")
            level = root.find(f"./{V3}trustInfo/{V3}security/{V3}requestedPrivileges/{V3}requestedExecutionLevel")
            print("level", "-" if level is None else level.get("level", "-"))
            print("ui-access", "-" if level is None else level.get("uiAccess", "-"))
            identity = root.find(f"./{V1}dependency/{V1}dependentAssembly/{V1}assemblyIdentity")
            if identity is not None and identity.get("name") == "Microsoft.Windows.Common-Controls":
                print("common-controls", identity.get("version"))
        except ET.ParseError as e:
            print("xml broken:", e)
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    print("dynamic-base", "yes" if flags & 0x40 else "no")
    print("nx-compat", "yes" if flags & 0x100 else "no")
    print("relocations-stripped", "yes" if pe.FILE_HEADER.Characteristics & 1 else "no")
    fixups = sorted((e.rva, e.type) for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
                    for e in block.entries if e.type != 0)
    print("relocations", len(fixups))
    print("relocation-sites", hashlib.sha1(repr(fixups).encode()).hexdigest())
    print("resources", resources_digest(pe))
    if len(sys.argv) > 2:
        rebase(pe, sys.argv[1], sys.argv[2])


main()
