// The check a module file passes before the system loader maps it.
//
// The system loader trusts the file's headers: it maps every loadable segment as the program headers
// describe it, whether or not the file holds those bytes. A file cut short inside a segment is then
// mapped past its end, and the first touch of a missing page ends the whole process with a bus
// error. So before dlopen the host reads the headers itself and refuses a file whose headers do not
// fit this process (class, byte order, machine, type) or name bytes that the file does not hold
// (program headers, segments, section headers, section contents).
//
// The host catches a module's exceptions at the seam only if the unwinder finds the module's unwind
// table, through the program headers the system loader keeps for it. A throw it finds no table for
// ends the host, long after the load and its trial, which throws nothing. So a module must have an
// unwind table segment; a program header segment must name exactly the headers at e_phoff where a
// loadable segment maps them; and a loadable segment that is not writable may not end in zero fill,
// which is what a cut file size makes of the unwind table or the relocations at its end.
//
// The check reads only the headers and the file's size; the contents of segments and sections are
// not looked at. The loader checks, tries and maps one open file, so a file renamed over the path
// meanwhile is never the one mapped; a file changed in place after the check is not covered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include "host/core/status.h"

namespace host
{
// Reads size bytes at offset into out; false when they cannot all be read.
using ElfReader = std::function<bool(uint64_t offset, void* out, size_t size)>;

// Ok when a file of fileSize bytes, read through read, may be handed to the system loader; else an
// error saying what is wrong with it, one line without the file's name.
Status CheckElf(uint64_t fileSize, const ElfReader& read);
// The same for a whole file held in memory.
Status CheckElfImage(const uint8_t* data, size_t size);
// The same for the file at path (which must be a regular file); a file that cannot be opened or read
// is refused too.
Status CheckElfFile(const std::string& path);
// The same for the open file fd (read with pread, so its offset does not move): the loader checks
// the very file it then maps.
Status CheckElfFd(int fd);
} // namespace host
