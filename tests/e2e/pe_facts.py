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

Usage: pe_facts.py FILE [REBASED]: with REBASED, also writes a copy of FILE
as the loader would lay it out at another base address, its fixups applied
(pefile's relocate_image), for a run that proves the relocations complete.
"""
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
    fixups = sum(1 for block in getattr(pe, "DIRECTORY_ENTRY_BASERELOC", [])
                 for e in block.entries if e.type != 0)
    print("relocations", fixups)
    if len(sys.argv) > 2:
        pe.relocate_image(pe.OPTIONAL_HEADER.ImageBase + 0x01000000)
        pe.write(sys.argv[2])


main()
