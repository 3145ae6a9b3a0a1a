#!/usr/bin/env python3
"""Reads what the shipping scripts need from a 64-bit Windows program (PE32+).

  pe_file.py resources PROGRAM
      Prints "manifest: yes" or "manifest: no" (an application manifest,
      resource type 24, id 1), then one "version: KEY=VALUE" line per string
      of the version resource's StringFileInfo, or "version: none".
  pe_file.py unsigned PROGRAM SHA256 OUT
      For a signed program: checks that it is the unsigned program of the
      given SHA-256 digest plus a signature, and nothing else, and writes
      that unsigned program to OUT. Signing (Authenticode) changes exactly
      this: the PE checksum, the certificate table's entry in the data
      directory, fewer than 8 zero bytes that pad the file to a multiple of
      8, and the certificate table appended at the end. The unsigned program
      carried the checksum of its own bytes, as the linker writes it. Prints
      "unsigned: <sha256>" (exit status 0), or "not signed: ...",
      "malformed: ..." or "differs: ..." (exit status 1).

Only the standard library: no PE package is needed on the build machine.
"""
import hashlib
import struct
import sys

RT_VERSION = 16
RT_MANIFEST = 24
CERTIFICATE_TABLE = 4
RESOURCE_TABLE = 2


class Malformed(Exception):
    pass


class Image:
    def __init__(self, data):
        self.data = data
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise Malformed("no MZ header")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise Malformed("no PE signature")
        coff = self.pe + 4
        self.sections_count, = struct.unpack_from("<H", data, coff + 2)
        optional_size, = struct.unpack_from("<H", data, coff + 16)
        self.optional = coff + 20
        if struct.unpack_from("<H", data, self.optional)[0] != 0x20B:
            raise Malformed("not a 64-bit (PE32+) image")
        self.checksum_at = self.optional + 64
        directories, = struct.unpack_from("<I", data, self.optional + 108)
        self.directories_at = self.optional + 112
        self.directories = directories
        self.sections = []
        table = self.optional + optional_size
        for i in range(self.sections_count):
            at = table + 40 * i
            virtual_size, virtual_address, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_at, raw_size))

    def directory(self, index):
        if index >= self.directories:
            return 0, 0
        return struct.unpack_from("<II", self.data, self.directories_at + 8 * index)

    def offset(self, rva):
        for virtual_address, size, raw_at, raw_size in self.sections:
            if virtual_address <= rva < virtual_address + min(size, raw_size):
                return raw_at + rva - virtual_address
        raise Malformed(f"address {rva:#x} lies in no section")


def checksum(data, checksum_at):
    """The PE checksum: 16-bit one's-complement style sum plus the length."""
    padded = data + b"\0" * (len(data) % 2)
    total = 0
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    for (word,) in struct.iter_unpack("<H", padded[checksum_at:checksum_at + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def resources(image):
    """{(type, id): bytes} of the first language of every resource."""
    rva, size = image.directory(RESOURCE_TABLE)
    found = {}
    if size == 0:
        return found
    base = image.offset(rva)
    data = image.data

    def entries(at):
        named, numbered = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    for kind, kind_target in entries(0):
        if not kind_target & 0x80000000:
            continue
        for name, name_target in entries(kind_target & 0x7FFFFFFF):
            if not name_target & 0x80000000:
                continue
            for _, leaf in entries(name_target & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    continue
                data_rva, data_size = struct.unpack_from("<II", data, base + leaf)
                at = image.offset(data_rva)
                found[(kind, name)] = data[at:at + data_size]
                break
    return found


def version_strings(block):
    """The StringFileInfo strings of a VS_VERSIONINFO resource."""
    strings = {}

    def node(at, end):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        if length == 0:
            raise Malformed("version resource: empty node")
        stop = min(at + length, end)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        value = None
        if kind == 1 and value_length:
            value = block[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            children_at = value_at + 2 * value_length
        else:
            children_at = value_at + value_length
        children_at = (children_at + 3) & ~3
        return key, value, children_at, stop

    def walk(at, end, depth, path):
        while at < end:
            key, value, children, stop = node(at, end)
            if depth == 3 and path[0] == "StringFileInfo":
                strings[key] = value or ""
            elif depth < 3:
                walk(children, stop, depth + 1, path + [key])
            at = (stop + 3) & ~3

    key, _, children, stop = node(0, len(block))
    if key != "VS_VERSION_INFO":
        raise Malformed("version resource: not a VS_VERSION_INFO")
    walk(children, stop, 1, [])
    return strings


def show_resources(path):
    image = Image(open(path, "rb").read())
    found = resources(image)
    print("manifest: " + ("yes" if (RT_MANIFEST, 1) in found else "no"))
    version = next((block for (kind, _), block in found.items() if kind == RT_VERSION), None)
    if version is None:
        print("version: none")
        return 0
    for key, value in version_strings(version).items():
        print(f"version: {key}={value}")
    return 0


def unsigned(path, expected, out):
    data = open(path, "rb").read()
    image = Image(data)
    table_at, table_size = image.directory(CERTIFICATE_TABLE)
    if table_size == 0:
        print("not signed: no certificate table")
        return 1
    if table_at + table_size != len(data) or table_at % 8:
        raise Malformed("the certificate table is not the 8-aligned end of the file")
    length, revision, kind = struct.unpack_from("<IHH", data, table_at)
    if revision != 0x0200 or kind != 0x0002:
        raise Malformed("the certificate table holds no single Authenticode (PKCS#7) entry")
    # One entry, the signature (one DER element) padded with zeros to a
    # multiple of 8, inside the entry's length or after it.
    signature = data[table_at + 8:]
    der = der_length(signature) if len(signature) >= 4 and signature[0] == 0x30 else -1
    if der < 0 or der > length - 8 or (8 + der + 7) // 8 * 8 != table_size:
        raise Malformed("the certificate table is not exactly one padded signature")
    if any(signature[der:]):
        raise Malformed("the signature's padding is not zeros")
    if checksum(data, image.checksum_at) != struct.unpack_from("<I", data, image.checksum_at)[0]:
        raise Malformed("the PE checksum does not match the file")
    body = bytearray(data[:table_at])
    struct.pack_into("<II", body, image.directories_at + 8 * CERTIFICATE_TABLE, 0, 0)
    # The signer padded the program with fewer than 8 zero bytes and rewrote
    # its checksum, which the linker had set to the checksum of its bytes.
    for pad in range(0, 8):
        if pad and body[len(body) - pad] != 0:
            break
        candidate = bytearray(body[:len(body) - pad])
        struct.pack_into("<I", candidate, image.checksum_at, checksum(candidate, image.checksum_at))
        if hashlib.sha256(candidate).hexdigest() == expected:
            open(out, "wb").write(candidate)
            print("unsigned: " + expected)
            return 0
    print("differs: the signed content is not the program of that digest")
    return 1


def der_length(blob):
    """The total length of the DER element at the start of blob."""
    first = blob[1]
    if first < 0x80:
        return 2 + first
    count = first & 0x7F
    if count == 0 or count > 4 or len(blob) < 2 + count:
        return -1
    return 2 + count + int.from_bytes(blob[2:2 + count], "big")


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "resources":
            return show_resources(argv[2])
        if len(argv) == 5 and argv[1] == "unsigned":
            return unsigned(argv[2], argv[3].lower(), argv[4])
    except (Malformed, struct.error, UnicodeDecodeError, IndexError) as error:
        print(f"malformed: {error}")
        return 1
    except OSError as error:
        print(f"unreadable: {error}")
        return 1
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
