// Fuzz target: the check of a module file's headers before the system loader maps it. Any input must
// give a one-line refusal or an acceptance, never a crash; and an accepted input must really hold
// every byte its headers name, place every segment that names memory inside a loadable one, have an
// unwind table, a program header segment only over the program headers, and zero fill only in
// writable segments, which is worked out here again in 128-bit arithmetic, where no sum can wrap
// around. The target
// stays on the pure check: a module's trial load in a child process is not run per input.
#include <elf.h>
#include <link.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "host/loader/elf_check.h"

namespace
{
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);
using Wide = unsigned __int128;

template <typename T>
T At(const uint8_t* data, Wide offset)
{
	T value;
	std::memcpy(&value, data + static_cast<size_t>(offset), sizeof(T));
	return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string error = host::CheckElfImage(data, size).message();
	if (!error.empty())
	{
		if (error.find('\n') != std::string::npos)
			std::abort();
		return 0;
	}

	const auto inside = [size](Wide offset, Wide length) { return offset + length <= size; };
	if (!inside(0, sizeof(Ehdr)))
		std::abort();
	const Ehdr eh = At<Ehdr>(data, 0);
	if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_type != ET_DYN)
		std::abort();
	if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0 || !inside(eh.e_phoff, Wide(eh.e_phnum) * sizeof(Phdr)))
		std::abort();
	bool loadable = false;
	bool dynamic = false;
	bool unwindTable = false;
	Wide loadEnd = 0; // of the loadable segment before
	for (Wide i = 0; i < eh.e_phnum; ++i)
	{
		const Phdr ph = At<Phdr>(data, eh.e_phoff + i * sizeof(Phdr));
		if (!inside(ph.p_offset, ph.p_filesz))
			std::abort();
		dynamic = dynamic || ph.p_type == PT_DYNAMIC;
		unwindTable = unwindTable || ph.p_type == PT_GNU_EH_FRAME;
		const Wide table = Wide(eh.e_phnum) * sizeof(Phdr);
		if (ph.p_type == PT_PHDR && (ph.p_offset != eh.e_phoff || ph.p_filesz != table || ph.p_memsz != table))
			std::abort();
		if (ph.p_type != PT_LOAD)
			continue;
		if (ph.p_filesz > ph.p_memsz || Wide(ph.p_vaddr) + ph.p_memsz > Wide(UINTPTR_MAX) + 1)
			std::abort();
		if (!(ph.p_flags & PF_W) && ph.p_filesz != ph.p_memsz)
			std::abort();
		// Ascending and apart.
		if (loadable && ph.p_vaddr < loadEnd)
			std::abort();
		loadable = true;
		loadEnd = Wide(ph.p_vaddr) + ph.p_memsz;
	}
	if (!loadable || !dynamic || !unwindTable)
		std::abort();
	// Every segment that names memory lies inside a loadable segment, its file bytes where that one
	// maps them.
	for (Wide i = 0; i < eh.e_phnum; ++i)
	{
		const Phdr ph = At<Phdr>(data, eh.e_phoff + i * sizeof(Phdr));
		const uint32_t t = ph.p_type;
		if (t != PT_DYNAMIC && t != PT_NOTE && t != PT_PHDR && t != PT_TLS && t != PT_GNU_EH_FRAME && t != PT_GNU_RELRO &&
			t != PT_GNU_PROPERTY)
			continue;
		const Wide memory = t == PT_TLS ? Wide(ph.p_filesz) : Wide(ph.p_memsz > ph.p_filesz ? ph.p_memsz : ph.p_filesz);
		bool placed = false;
		for (Wide j = 0; j < eh.e_phnum && !placed; ++j)
		{
			const Phdr load = At<Phdr>(data, eh.e_phoff + j * sizeof(Phdr));
			if (load.p_type != PT_LOAD || ph.p_vaddr < load.p_vaddr || Wide(ph.p_vaddr) + memory > Wide(load.p_vaddr) + load.p_memsz)
				continue;
			const Wide at = Wide(ph.p_vaddr) - load.p_vaddr;
			placed = ph.p_filesz == 0 || (Wide(load.p_offset) + at == ph.p_offset && at + ph.p_filesz <= load.p_filesz);
		}
		if (!placed)
			std::abort();
	}
	if (eh.e_shoff == 0)
		return 0;
	if (eh.e_shentsize != sizeof(Shdr) || !inside(eh.e_shoff, sizeof(Shdr)))
		std::abort();
	const Wide count = eh.e_shnum != 0 ? eh.e_shnum : At<Shdr>(data, eh.e_shoff).sh_size;
	if (!inside(eh.e_shoff, count * sizeof(Shdr)) || count > (Wide(1) << 16))
		std::abort();
	for (Wide i = 0; i < count; ++i)
	{
		const Shdr sh = At<Shdr>(data, eh.e_shoff + i * sizeof(Shdr));
		if (sh.sh_type != SHT_NULL && sh.sh_type != SHT_NOBITS && !inside(sh.sh_offset, sh.sh_size))
			std::abort();
	}
	return 0;
}
