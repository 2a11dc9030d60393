"""A program folder of the tests' own: the built program copied into it, its address file, and
the name the program gives its website data folder there."""

import os
import pathlib
import shutil


def install_program(binary, folder, address=None):
    """A copy of the built program in folder, its program folder, with the build's translations
    beside it, where the program run from a build tree finds them, and address (text) stored in
    its address file when given. Returns the copy's path."""
    folder = pathlib.Path(folder)
    executable = folder / "rozidarude"
    shutil.copy2(binary, executable)
    catalogues = pathlib.Path(binary).resolve().parent / "locale"
    if catalogues.is_dir():
        (folder / "locale").symlink_to(catalogues)
    if address is not None:
        (folder / "srvset.con").write_bytes(address.encode() + b"\r\n")
    return executable


def data_folder_name(program_folder):
    """The program's name for a program folder's website data folder, found the way the program
    finds it: an FNV-1a hash of the folder's real path. (The installed program's is "rozidarude";
    the package test checks that one.)"""
    value = 0xcbf29ce484222325
    for byte in os.path.realpath(program_folder).encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"rozidarude-{value:016x}"
