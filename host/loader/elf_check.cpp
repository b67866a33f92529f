#include "host/loader/elf_check.h"
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

namespace host
{
namespace
{
// The headers of this process's own class: a file of the other class is refused by its identity
// bytes before any of these is read.
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);

#if defined(__x86_64__)
constexpr unsigned kMachine = EM_X86_64;
constexpr const char* kMachineName = "x86-64";
#elif defined(__aarch64__)
constexpr unsigned kMachine = EM_AARCH64;
constexpr const char* kMachineName = "AArch64";
#elif defined(__i386__)
constexpr unsigned kMachine = EM_386;
constexpr const char* kMachineName = "i386";
#elif defined(__arm__)
constexpr unsigned kMachine = EM_ARM;
constexpr const char* kMachineName = "ARM";
#elif defined(__riscv)
constexpr unsigned kMachine = EM_RISCV;
constexpr const char* kMachineName = "RISC-V";
#elif defined(__powerpc64__)
constexpr unsigned kMachine = EM_PPC64;
constexpr const char* kMachineName = "PowerPC64";
#elif defined(__s390x__)
constexpr unsigned kMachine = EM_S390;
constexpr const char* kMachineName = "S/390";
#else
#error "the module check does not know the ELF machine type of this processor"
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr const char* kClassName = sizeof(void*) == 8 ? "64-bit" : "32-bit";
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
constexpr const char* kDataName = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "little-endian" : "big-endian";

using std::to_string;

// True when the size bytes at offset lie inside a file of fileSize bytes. Never overflows.
bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize)
{
	return offset <= fileSize && size <= fileSize - offset;
}

std::string PastTheEnd(const std::string& what, uint64_t size, uint64_t offset, uint64_t fileSize)
{
	return what + " (" + to_string(size) + " bytes at offset " + to_string(offset) + ") runs past the end of the file (" +
		to_string(fileSize) + " bytes)";
}

std::string TypeName(unsigned type)
{
	switch (type)
	{
	case ET_NONE: return "a file of no type";
	case ET_REL: return "an object file";
	case ET_EXEC: return "an executable";
	case ET_CORE: return "a core dump";
	default: return "ELF type " + to_string(type);
	}
}

std::string SegmentName(size_t index, uint32_t type)
{
	const std::string n = to_string(index);
	switch (type)
	{
	case PT_LOAD: return "loadable segment " + n;
	case PT_DYNAMIC: return "dynamic segment " + n;
	case PT_NOTE: return "note segment " + n;
	case PT_PHDR: return "program header segment " + n;
	case PT_TLS: return "thread-local segment " + n;
	case PT_GNU_EH_FRAME: return "unwind table segment " + n;
	case PT_GNU_RELRO: return "read-only-after-relocation segment " + n;
	case PT_GNU_PROPERTY: return "property segment " + n;
	default: return "segment " + n + " of type " + to_string(type);
	}
}

// The segments that name memory of the module's own, which the system loader and the unwinder
// reach through the mapping at the load address plus p_vaddr without asking whether anything is
// mapped there: the dynamic section is read and relocated, the read-only-after-relocation range is
// mprotect'ed, notes and properties are parsed, the unwind table is searched, the thread-local
// image is copied, and the program headers are read where their own segment says they are mapped.
bool NamesMemory(uint32_t type)
{
	switch (type)
	{
	case PT_DYNAMIC:
	case PT_NOTE:
	case PT_PHDR:
	case PT_TLS:
	case PT_GNU_EH_FRAME:
	case PT_GNU_RELRO:
	case PT_GNU_PROPERTY: return true;
	default: return false;
	}
}

// More than a linked module has (its sections are merged at link time, and the header's own 16-bit
// count holds up to 65279 of them), and still read in milliseconds, also from the holes of a sparse
// file, where each read costs as much as one of data.
constexpr uint64_t kMaxSections = uint64_t(1) << 16;

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

Status CheckIdentity(const unsigned char* ident)
{
	if (ident[EI_CLASS] != kClass)
	{
		if (ident[EI_CLASS] == ELFCLASS32 || ident[EI_CLASS] == ELFCLASS64)
			return Status::Error(std::string("a ") + (ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : "64-bit") + " ELF file; this host loads " +
				kClassName + " modules");
		return Status::Error("an ELF file of unknown class " + to_string(ident[EI_CLASS]));
	}
	if (ident[EI_DATA] != kData)
	{
		if (ident[EI_DATA] == ELFDATA2LSB || ident[EI_DATA] == ELFDATA2MSB)
			return Status::Error(std::string("a ") + (ident[EI_DATA] == ELFDATA2LSB ? "little-endian" : "big-endian") +
				" ELF file; this host loads " + kDataName + " modules");
		return Status::Error("an ELF file of unknown byte order " + to_string(ident[EI_DATA]));
	}
	if (ident[EI_VERSION] != EV_CURRENT)
		return Status::Error("ELF version " + to_string(ident[EI_VERSION]) + "; this host knows version " + to_string(EV_CURRENT));
	return Status::Ok();
}

Status CheckHeader(const Ehdr& eh)
{
	if (eh.e_type != ET_DYN)
		return Status::Error(TypeName(eh.e_type) + ", not a shared object");
	if (eh.e_machine != kMachine)
		return Status::Error("built for ELF machine " + to_string(eh.e_machine) + "; this host is " + kMachineName + " (" +
			to_string(kMachine) + ")");
	if (eh.e_version != EV_CURRENT)
		return Status::Error("ELF version " + to_string(eh.e_version) + "; this host knows version " + to_string(EV_CURRENT));
	if (eh.e_ehsize < sizeof(Ehdr))
		return Status::Error("an ELF header of " + to_string(eh.e_ehsize) + " bytes; a " + kClassName + " one has " + to_string(sizeof(Ehdr)));
	return Status::Ok();
}

// A loadable segment on its own, and against the loadable segment before it (null for the first).
Status CheckLoadable(size_t index, const Phdr& ph, const Phdr* before)
{
	const std::string name = SegmentName(index, ph.p_type);
	if (ph.p_filesz > ph.p_memsz)
		return Status::Error(name + " holds more bytes in the file (" + to_string(ph.p_filesz) + ") than in memory (" +
			to_string(ph.p_memsz) + ")");
	// A linker puts zero-filled memory (.bss) only into a writable segment. In one that is not, the
	// zero fill is file bytes cut off by a damaged size: the unwind table or the relocations the
	// system loader reads there are zeros, and the first throw or call through them ends the host.
	if (!(ph.p_flags & PF_W) && ph.p_filesz != ph.p_memsz)
		return Status::Error(name + " is not writable and holds fewer bytes in the file (" + to_string(ph.p_filesz) + ") than in memory (" +
			to_string(ph.p_memsz) + ")");
	if (ph.p_memsz > std::numeric_limits<decltype(ph.p_vaddr)>::max() - ph.p_vaddr)
		return Status::Error(name + " (" + to_string(ph.p_memsz) + " bytes at address " + to_string(ph.p_vaddr) +
			") runs past the end of the address space");
	if (ph.p_align > 1)
	{
		if (!IsPowerOfTwo(ph.p_align))
			return Status::Error(name + " has an alignment of " + to_string(ph.p_align) + ", not a power of two");
		if (ph.p_offset % ph.p_align != ph.p_vaddr % ph.p_align)
			return Status::Error(name + " lies at offset " + to_string(ph.p_offset) + " and address " + to_string(ph.p_vaddr) +
				", which differ in their alignment of " + to_string(ph.p_align));
	}
	// The system loader reserves one range from the first segment to the end of the last and maps
	// each segment into it in turn: one that overlaps the one before is mapped over it.
	if (before && ph.p_vaddr < before->p_vaddr)
		return Status::Error(name + " lies below the loadable segment before it");
	if (before && ph.p_vaddr < before->p_vaddr + before->p_memsz)
		return Status::Error(name + " (at address " + to_string(ph.p_vaddr) + ") overlaps the loadable segment before it, which ends at address " +
			to_string(before->p_vaddr + before->p_memsz));
	return Status::Ok();
}

// A segment that names memory must lie inside one loadable segment; where it also names file bytes,
// they must be the ones that loadable segment maps at its address, or the system loader reads
// something else than the headers promise (or nothing mapped at all).
Status CheckNamedMemory(size_t index, const Phdr& ph, const std::vector<Phdr>& headers)
{
	const std::string name = SegmentName(index, ph.p_type);
	// A thread-local segment's memory beyond its file bytes is each thread's own zero-filled block,
	// not part of the mapping; only its initialisation image is read from there.
	if (ph.p_type == PT_TLS && ph.p_filesz > ph.p_memsz)
		return Status::Error(name + " holds more bytes in the file (" + to_string(ph.p_filesz) + ") than in memory (" +
			to_string(ph.p_memsz) + ")");
	const uint64_t memory = ph.p_type == PT_TLS ? ph.p_filesz : std::max<uint64_t>(ph.p_memsz, ph.p_filesz);
	for (size_t j = 0; j < headers.size(); ++j)
	{
		const Phdr& load = headers[j];
		if (load.p_type != PT_LOAD || ph.p_vaddr < load.p_vaddr || !Inside(ph.p_vaddr - load.p_vaddr, memory, load.p_memsz))
			continue;
		const uint64_t at = ph.p_vaddr - load.p_vaddr;
		if (ph.p_filesz > 0 && (ph.p_offset < load.p_offset || ph.p_offset - load.p_offset != at || !Inside(at, ph.p_filesz, load.p_filesz)))
			return Status::Error(name + " (" + to_string(ph.p_filesz) + " bytes at offset " + to_string(ph.p_offset) + ", address " +
				to_string(ph.p_vaddr) + ") is not where " + SegmentName(j, load.p_type) + " maps it (" + to_string(load.p_filesz) +
				" bytes of the file from offset " + to_string(load.p_offset) + " at address " + to_string(load.p_vaddr) + ")");
		return Status::Ok();
	}
	return Status::Error(name + " (" + to_string(memory) + " bytes at address " + to_string(ph.p_vaddr) + ") lies outside every loadable segment");
}

// The program header segment names the table at e_phoff, whole. The system loader takes only its
// address, as where the loaded module's program headers are; whoever walks the loaded modules'
// headers (the unwinder looking for a module's unwind table among them) reads them there.
Status CheckProgramHeaderSegment(size_t index, const Phdr& ph, const Ehdr& eh)
{
	const uint64_t tableSize = uint64_t(eh.e_phnum) * eh.e_phentsize;
	if (ph.p_offset != eh.e_phoff || ph.p_filesz != tableSize || ph.p_memsz != tableSize)
		return Status::Error(SegmentName(index, ph.p_type) + " (" + to_string(ph.p_filesz) + " bytes at offset " + to_string(ph.p_offset) + ", " +
			to_string(ph.p_memsz) + " in memory) is not the program header table (" + to_string(tableSize) + " bytes at offset " +
			to_string(eh.e_phoff) + ")");
	return Status::Ok();
}

Status CheckSegments(const Ehdr& eh, uint64_t fileSize, const ElfReader& read)
{
	if (eh.e_phentsize != sizeof(Phdr))
		return Status::Error("program header entries of " + to_string(eh.e_phentsize) + " bytes; expected " + to_string(sizeof(Phdr)));
	if (eh.e_phnum == 0)
		return Status::Error("no program headers");
	// The real count would be in the first section header; the system loader does not read it there.
	if (eh.e_phnum == PN_XNUM)
		return Status::Error("an extended program header count, which this host does not read");
	const uint64_t tableSize = uint64_t(eh.e_phnum) * sizeof(Phdr);
	if (!Inside(eh.e_phoff, tableSize, fileSize))
		return Status::Error(PastTheEnd("the program header table", tableSize, eh.e_phoff, fileSize));
	std::vector<Phdr> headers(eh.e_phnum);
	if (!read(eh.e_phoff, headers.data(), tableSize))
		return Status::Error("cannot read the program headers");

	const Phdr* lastLoad = nullptr;
	bool dynamic = false;
	bool unwindTable = false;
	for (size_t i = 0; i < headers.size(); ++i)
	{
		const Phdr& ph = headers[i];
		// Every segment's bytes must be in the file, not only the loadable ones: the dynamic
		// segment, notes and the unwind table are read through the mapping too.
		if (!Inside(ph.p_offset, ph.p_filesz, fileSize))
			return Status::Error(PastTheEnd(SegmentName(i, ph.p_type), ph.p_filesz, ph.p_offset, fileSize));
		dynamic = dynamic || ph.p_type == PT_DYNAMIC;
		unwindTable = unwindTable || ph.p_type == PT_GNU_EH_FRAME;
		if (ph.p_type == PT_PHDR)
			if (Status bad = CheckProgramHeaderSegment(i, ph, eh); !bad.ok())
				return bad;
		if (ph.p_type != PT_LOAD)
			continue;
		if (Status bad = CheckLoadable(i, ph, lastLoad); !bad.ok())
			return bad;
		lastLoad = &ph;
	}
	if (!lastLoad)
		return Status::Error("no loadable segment");
	if (!dynamic)
		return Status::Error("no dynamic segment");
	// The host catches a module's exceptions at the seam only through its unwind table: the unwinder
	// finds the table of the code that throws through this segment, and without it ends the host.
	if (!unwindTable)
		return Status::Error("no unwind table segment");
	for (size_t i = 0; i < headers.size(); ++i)
		if (NamesMemory(headers[i].p_type))
			if (Status bad = CheckNamedMemory(i, headers[i], headers); !bad.ok())
				return bad;
	return Status::Ok();
}

Status CheckSections(const Ehdr& eh, uint64_t fileSize, const ElfReader& read)
{
	// A module may come without section headers; the system loader does not need them.
	if (eh.e_shoff == 0)
		return eh.e_shnum == 0 ? Status::Ok() : Status::Error(to_string(eh.e_shnum) + " section headers but no section header table");
	if (eh.e_shentsize != sizeof(Shdr))
		return Status::Error("section header entries of " + to_string(eh.e_shentsize) + " bytes; expected " + to_string(sizeof(Shdr)));
	uint64_t count = eh.e_shnum;
	if (count == 0)
	{
		// More sections than the header's field holds: the first section header holds the count.
		if (!Inside(eh.e_shoff, sizeof(Shdr), fileSize))
			return Status::Error(PastTheEnd("the first section header", sizeof(Shdr), eh.e_shoff, fileSize));
		Shdr first;
		if (!read(eh.e_shoff, &first, sizeof(first)))
			return Status::Error("cannot read the section headers");
		count = first.sh_size;
	}
	if (count > fileSize / sizeof(Shdr) || !Inside(eh.e_shoff, count * sizeof(Shdr), fileSize))
		return Status::Error("the section header table (" + to_string(count) + " entries at offset " + to_string(eh.e_shoff) +
			") runs past the end of the file (" + to_string(fileSize) + " bytes)");
	// The file's size alone does not bound the time: a sparse file can claim billions of entries that
	// take no room on disk, and reading them all takes minutes.
	if (count > kMaxSections)
		return Status::Error("an extended section count of " + to_string(count) + "; this host reads at most " + to_string(kMaxSections) +
			" section headers");

	// Read in batches: the count is bounded above, but the table may still be tens of megabytes.
	constexpr uint64_t kBatch = 256;
	std::vector<Shdr> batch;
	for (uint64_t start = 0; start < count; start += kBatch)
	{
		batch.resize(static_cast<size_t>(std::min(kBatch, count - start)));
		if (!read(eh.e_shoff + start * sizeof(Shdr), batch.data(), batch.size() * sizeof(Shdr)))
			return Status::Error("cannot read the section headers");
		for (size_t j = 0; j < batch.size(); ++j)
		{
			const Shdr& sh = batch[j];
			if (sh.sh_type == SHT_NULL || sh.sh_type == SHT_NOBITS)
				continue;
			if (!Inside(sh.sh_offset, sh.sh_size, fileSize))
				return Status::Error(PastTheEnd("section " + to_string(start + j), sh.sh_size, sh.sh_offset, fileSize));
		}
	}
	return Status::Ok();
}
} // namespace

Status CheckElf(uint64_t fileSize, const ElfReader& read)
{
	if (fileSize == 0)
		return Status::Error("the file is empty");
	unsigned char magic[SELFMAG] = {};
	const size_t magicBytes = static_cast<size_t>(std::min<uint64_t>(fileSize, SELFMAG));
	if (!read(0, magic, magicBytes))
		return Status::Error("cannot read the ELF header");
	if (std::memcmp(magic, ELFMAG, magicBytes) != 0)
		return Status::Error("not an ELF file");
	if (fileSize < EI_NIDENT)
		return Status::Error("cut short inside its ELF header (" + to_string(fileSize) + " bytes)");
	unsigned char ident[EI_NIDENT];
	if (!read(0, ident, sizeof(ident)))
		return Status::Error("cannot read the ELF header");
	if (Status bad = CheckIdentity(ident); !bad.ok())
		return bad;
	if (fileSize < sizeof(Ehdr))
		return Status::Error("cut short inside its ELF header (" + to_string(fileSize) + " bytes)");
	Ehdr eh;
	if (!read(0, &eh, sizeof(eh)))
		return Status::Error("cannot read the ELF header");
	if (Status bad = CheckHeader(eh); !bad.ok())
		return bad;
	if (Status bad = CheckSegments(eh, fileSize, read); !bad.ok())
		return bad;
	return CheckSections(eh, fileSize, read);
}

Status CheckElfImage(const uint8_t* data, size_t size)
{
	return CheckElf(size, [data, size](uint64_t offset, void* out, size_t n) {
		if (!Inside(offset, n, size))
			return false;
		if (n > 0)
			std::memcpy(out, data + offset, n);
		return true;
	});
}

Status CheckElfFile(const std::string& path)
{
	// Non-blocking, so that a named pipe is refused below instead of waiting for a writer.
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return Status::Error("cannot open: " + std::error_code(errno, std::generic_category()).message());
	struct Closer
	{
		int fd;
		~Closer() { close(fd); }
	} closer{fd};
	return CheckElfFd(fd);
}

Status CheckElfFd(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return Status::Error("cannot read: " + std::error_code(errno, std::generic_category()).message());
	if (S_ISDIR(st.st_mode))
		return Status::Error("a folder, not a module file");
	if (!S_ISREG(st.st_mode))
		return Status::Error("not a regular file");
	return CheckElf(static_cast<uint64_t>(st.st_size), [fd](uint64_t offset, void* out, size_t size) {
		auto* to = static_cast<char*>(out);
		while (size > 0)
		{
			const ssize_t got = pread(fd, to, size, static_cast<off_t>(offset));
			if (got < 0 && errno == EINTR)
				continue;
			// An error, or the file shrank since it was measured.
			if (got <= 0)
				return false;
			to += got;
			offset += static_cast<uint64_t>(got);
			size -= static_cast<size_t>(got);
		}
		return true;
	});
}
} // namespace host
