// The check of a module file's headers before the system loader maps it: a small well-formed shared
// object, damaged one way at a time, and the files the loader really meets.
#include <gtest/gtest.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "host/loader/elf_check.h"

namespace fs = std::filesystem;

namespace
{
using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);
using Shdr = ElfW(Shdr);

// The expected messages in EachDamageIsNamed spell out 64-bit sizes (56-byte program headers,
// 64-byte ELF and section headers) and little-endian wording, so that test runs only where both
// hold.
constexpr bool kSixtyFourBitLittleEndian = sizeof(void*) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// A shared object of this machine, laid out as a linker would: two loadable segments (the second
// writable, with memory beyond its file bytes), a dynamic segment inside the second, an unwind table
// inside the first, and a section header table at the end of the file. Nothing in it is code; only
// its headers matter here.
struct Image
{
	// The e_phnum and e_shnum stored here are ignored: Bytes() fills them from phnum, shnum or the
	// vector sizes.
	Ehdr eh{};
	// Written at eh.e_phoff, one sizeof(Phdr) apart; the well-formed image has four, 4 × 56 = 224
	// bytes from offset 64 on a 64-bit host.
	std::vector<Phdr> ph;
	// Written at eh.e_shoff unless that is 0; sh[0] is the null section, whose sh_size carries an
	// extended count when shnum is 0.
	std::vector<Shdr> sh;
	// File length: 0x540 = 1344 bytes, exactly where five 64-byte section headers starting at
	// 0x400 end, so the table is the last thing in the file.
	uint64_t size = 0x540;
	// The header's counts; -1 follows the tables.
	int phnum = -1;
	// Tests set shnum to 0 for an extended count and phnum to PN_XNUM; both are cut to 16 bits
	// when written.
	int shnum = -1;

	// Segment 1's offset 0x300 and address 0x1300 agree modulo its 0x1000 alignment, and its 0x80
	// bytes of memory past the file are allowed because it is writable. The dynamic segment sits
	// at its start; the unwind table at 0x200 lies inside segment 0. The SHT_NOBITS section at
	// 0x400 overlaps the section header table, and the image is still accepted since such a
	// section has no file bytes.
	Image()
	{
		std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
		// Class and byte order follow the build, so the image matches the host on any platform.
		eh.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
		eh.e_ident[EI_DATA] = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
		eh.e_ident[EI_VERSION] = EV_CURRENT;
		eh.e_type = ET_DYN;
		// The image claims whatever machine the test binary itself was built for.
		eh.e_machine = HostMachine();
		eh.e_version = EV_CURRENT;
		eh.e_ehsize = sizeof(Ehdr);
		// The program header table starts right after the ELF header, at 64 on a 64-bit host.
		eh.e_phoff = sizeof(Ehdr);
		eh.e_phentsize = sizeof(Phdr);
		eh.e_shoff = 0x400;
		eh.e_shentsize = sizeof(Shdr);
		ph = {
			Segment(PT_LOAD, 0, 0, 0x300, 0x300, 0x1000, PF_R | PF_X),
			Segment(PT_LOAD, 0x300, 0x1300, 0x100, 0x180, 0x1000, PF_R | PF_W),
			Segment(PT_DYNAMIC, 0x300, 0x1300, 0x40, 0x40, 8, PF_R | PF_W),
			Segment(PT_GNU_EH_FRAME, 0x200, 0x200, 0x40, 0x40, 4),
		};
		sh = {
			Section(SHT_NULL, 0, 0),
			Section(SHT_PROGBITS, 0x100, 0x80),
			Section(SHT_DYNAMIC, 0x300, 0x40),
			Section(SHT_NOBITS, 0x400, 0x80),
			Section(SHT_STRTAB, 0x380, 0x20),
		};
	}

	// Reads the first sizeof(Ehdr) bytes of the running binary through /proc/self/exe; if nothing
	// is read, own stays zero and so does the result.
	static uint16_t HostMachine()
	{
		// The class's own idea of the machine: the test binary's header.
		std::ifstream self("/proc/self/exe", std::ios::binary);
		Ehdr own{};
		self.read(reinterpret_cast<char*>(&own), sizeof(own));
		return own.e_machine;
	}

	static Phdr Segment(uint32_t type, uint64_t offset, uint64_t vaddr, uint64_t filesz, uint64_t memsz, uint64_t align, uint32_t flags = PF_R)
	{
		// Every field not set below stays zero from value-initialization.
		Phdr p{};
		p.p_type = type;
		p.p_flags = flags;
		p.p_offset = offset;
		p.p_vaddr = p.p_paddr = vaddr;
		p.p_filesz = filesz;
		p.p_memsz = memsz;
		p.p_align = align;
		return p;
	}

	static Shdr Section(uint32_t type, uint64_t offset, uint64_t size)
	{
		// Only type, offset and size are set, so sh[0].sh_size is the only field here that can
		// carry an extended section count.
		Shdr s{};
		s.sh_type = type;
		s.sh_offset = offset;
		s.sh_size = size;
		return s;
	}

	std::vector<uint8_t> Bytes() const
	{
		// Zero-filled to size, so any byte no header lands on reads as 0; a size smaller than the
		// tables cuts them, as the row with size 0x500 does.
		std::vector<uint8_t> out(size, 0);
		// A copy, so Bytes() stays const while writing counts the stored eh does not carry.
		Ehdr h = eh;
		// PN_XNUM (0xffff) survives the cast unchanged; a negative phnum means the vector's size.
		h.e_phnum = static_cast<uint16_t>(phnum < 0 ? ph.size() : static_cast<size_t>(phnum));
		h.e_shnum = static_cast<uint16_t>(shnum < 0 ? sh.size() : static_cast<size_t>(shnum));
		// Written first, then the program headers, so a damaged e_phoff pointing into the header
		// would overwrite it.
		Put(out, 0, 0, &h, sizeof(h));
		for (size_t i = 0; i < ph.size(); ++i)
			Put(out, eh.e_phoff, i * sizeof(Phdr), &ph[i], sizeof(Phdr));
		// With e_shoff 0 no section headers are written, though shnum may still report them, as in
		// the row "section count but no table".
		if (eh.e_shoff != 0)
			for (size_t i = 0; i < sh.size(); ++i)
				Put(out, eh.e_shoff, i * sizeof(Shdr), &sh[i], sizeof(Shdr));
		return out;
	}

	// Writes what fits at table + at; a damaged header may point a table outside the file.
	static void Put(std::vector<uint8_t>& out, uint64_t table, uint64_t at, const void* what, size_t n)
	{
		// table + at would wrap past 2^64, so nothing is written. For e_phoff = UINT64_MAX - 8,
		// entry 0 passes this test but starts far past the end, and entry 1 (at = 56) is stopped
		// here.
		if (table > UINT64_MAX - at)
			return;
		at += table;
		// The second bound avoids computing at + i past the buffer. With e_phoff = 0x520 (1312),
		// only the first 32 bytes of entry 0 fit before 1344.
		for (size_t i = 0; i < n && at < out.size() && i < out.size() - at; ++i)
			out[at + i] = static_cast<const uint8_t*>(what)[i];
	}
};

// Reduces the check's result to its message; every test here treats an empty message as
// acceptance.
std::string Check(const std::vector<uint8_t>& bytes) { return host::CheckElfImage(bytes.data(), bytes.size()).message(); }

TEST(ElfCheck, TheWellFormedImageIsAccepted)
{
	Image image;
	EXPECT_EQ(Check(image.Bytes()), "");
}

// Each row damages the well-formed image one way; the check names what is wrong, on one line. A row
// whose message is empty is a file the system loader can take, so the check accepts it.
TEST(ElfCheck, EachDamageIsNamed)
{
	if (!kSixtyFourBitLittleEndian)
		GTEST_SKIP() << "the messages below name a 64-bit little-endian host";
	// Any machine number other than the host's will do: an x86-64 host gets AArch64, and every
	// other host gets x86-64.
	const uint16_t otherMachine = Image::HostMachine() == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
	struct Case
	{
		const char* name;
		// Edits a freshly built Image in place before its bytes are taken.
		std::function<void(Image&)> damage;
		std::string message; // exact, or a prefix when it ends in "; this host is "
	};
	// Rows follow the layout built in Image(). Congruence compares offset and address modulo the
	// alignment: 0x300 % 0x1000 = 0x300 against 0x1200 % 0x1000 = 0x200. Segment 0 grown to 0x1400
	// ends at 5120, past segment 1's start at 4864; grown to 0x1300 it ends exactly at 4864 and is
	// accepted. An extended count of 2^58 headers of 64 bytes is 2^64 bytes, which wraps to zero
	// and is still refused. Rows that grow segment 0 also add PF_W, so it is not a read-only
	// segment with memory beyond its file bytes.
	const Case cases[] = {
		// The header.
		{"not ELF", [](Image& i) { i.eh.e_ident[EI_MAG1] = 'X'; }, "not an ELF file"},
		{"32-bit", [](Image& i) { i.eh.e_ident[EI_CLASS] = ELFCLASS32; }, "a 32-bit ELF file; this host loads 64-bit modules"},
		{"unknown class", [](Image& i) { i.eh.e_ident[EI_CLASS] = 9; }, "an ELF file of unknown class 9"},
		{"big-endian", [](Image& i) { i.eh.e_ident[EI_DATA] = ELFDATA2MSB; }, "a big-endian ELF file; this host loads little-endian modules"},
		{"unknown byte order", [](Image& i) { i.eh.e_ident[EI_DATA] = 0; }, "an ELF file of unknown byte order 0"},
		{"identity version", [](Image& i) { i.eh.e_ident[EI_VERSION] = 2; }, "ELF version 2; this host knows version 1"},
		{"executable", [](Image& i) { i.eh.e_type = ET_EXEC; }, "an executable, not a shared object"},
		{"object file", [](Image& i) { i.eh.e_type = ET_REL; }, "an object file, not a shared object"},
		{"core dump", [](Image& i) { i.eh.e_type = ET_CORE; }, "a core dump, not a shared object"},
		{"unknown type", [](Image& i) { i.eh.e_type = 0x1234; }, "ELF type 4660, not a shared object"},
		{"other machine", [&](Image& i) { i.eh.e_machine = otherMachine; },
			"built for ELF machine " + std::to_string(otherMachine) + "; this host is "},
		{"header version", [](Image& i) { i.eh.e_version = 0; }, "ELF version 0; this host knows version 1"},
		{"short header size", [](Image& i) { i.eh.e_ehsize = 52; }, "an ELF header of 52 bytes; a 64-bit one has 64"},
		{"header size one byte short", [](Image& i) { i.eh.e_ehsize = 63; }, "an ELF header of 63 bytes; a 64-bit one has 64"},
		// The program headers.
		{"program header size", [](Image& i) { i.eh.e_phentsize = 32; }, "program header entries of 32 bytes; expected 56"},
		{"no program headers", [](Image& i) { i.ph.clear(); }, "no program headers"},
		{"extended program header count", [](Image& i) { i.phnum = PN_XNUM; },
			"an extended program header count, which this host does not read"},
		{"program headers past the end", [](Image& i) { i.eh.e_phoff = 0x520; },
			"the program header table (224 bytes at offset 1312) runs past the end of the file (1344 bytes)"},
		{"program header offset wraps around", [](Image& i) { i.eh.e_phoff = UINT64_MAX - 8; },
			"the program header table (224 bytes at offset 18446744073709551607) runs past the end of the file (1344 bytes)"},
		// The segments.
		{"loadable segment cut short", [](Image& i) { i.ph[1].p_filesz = i.ph[1].p_memsz = 0x280; },
			"loadable segment 1 (640 bytes at offset 768) runs past the end of the file (1344 bytes)"},
		{"loadable segment beyond the file", [](Image& i) { i.ph[1].p_offset = 0x2300; },
			"loadable segment 1 (256 bytes at offset 8960) runs past the end of the file (1344 bytes)"},
		{"segment offset wraps around", [](Image& i) { i.ph[0].p_offset = UINT64_MAX - 0xff; },
			"loadable segment 0 (768 bytes at offset 18446744073709551360) runs past the end of the file (1344 bytes)"},
		{"dynamic segment past the end", [](Image& i) { i.ph[2].p_offset = 0x530; },
			"dynamic segment 2 (64 bytes at offset 1328) runs past the end of the file (1344 bytes)"},
		{"note past the end", [](Image& i) { i.ph.push_back(Image::Segment(PT_NOTE, 0x500, 0x500, 0x100, 0x100, 4)); },
			"note segment 4 (256 bytes at offset 1280) runs past the end of the file (1344 bytes)"},
		{"more file bytes than memory", [](Image& i) { i.ph[1].p_memsz = 0x80; },
			"loadable segment 1 holds more bytes in the file (256) than in memory (128)"},
		{"memory past the address space", [](Image& i) { i.ph[1].p_memsz = UINT64_MAX - 0x1000; },
			"loadable segment 1 (18446744073709547519 bytes at address 4864) runs past the end of the address space"},
		{"alignment not a power of two", [](Image& i) { i.ph[1].p_align = 0x1800; },
			"loadable segment 1 has an alignment of 6144, not a power of two"},
		{"offset and address not congruent", [](Image& i) { i.ph[1].p_vaddr = 0x1200; },
			"loadable segment 1 lies at offset 768 and address 4608, which differ in their alignment of 4096"},
		{"offset and address not congruent at the smallest alignment", [](Image& i) { i.ph[1].p_align = 2; i.ph[1].p_vaddr = 0x1301; },
			"loadable segment 1 lies at offset 768 and address 4865, which differ in their alignment of 2"},
		{"loadable segments out of order", [](Image& i) { std::swap(i.ph[0], i.ph[1]); },
			"loadable segment 1 lies below the loadable segment before it"},
		{"loadable segments overlap", [](Image& i) { i.ph[0].p_flags |= PF_W; i.ph[0].p_memsz = 0x1400; },
			"loadable segment 1 (at address 4864) overlaps the loadable segment before it, which ends at address 5120"},
		{"third loadable segment overlaps the second", [](Image& i) { i.ph.push_back(Image::Segment(PT_LOAD, 0x380, 0x1380, 0x20, 0x20, 0x1000)); },
			"loadable segment 4 (at address 4992) overlaps the loadable segment before it, which ends at address 5248"},
		{"no loadable segment", [](Image& i) { i.ph[0].p_type = i.ph[1].p_type = PT_NOTE; }, "no loadable segment"},
		{"no dynamic segment", [](Image& i) { i.ph.erase(i.ph.begin() + 2); }, "no dynamic segment"},
		// Segments that name memory: inside one loadable segment, and their file bytes where that
		// segment maps them.
		{"dynamic segment beyond every loadable segment", [](Image& i) { i.ph[2].p_vaddr = 0x2300; },
			"dynamic segment 2 (64 bytes at address 8960) lies outside every loadable segment"},
		{"dynamic segment between loadable segments", [](Image& i) { i.ph[2].p_vaddr = 0x800; },
			"dynamic segment 2 (64 bytes at address 2048) lies outside every loadable segment"},
		{"dynamic segment reaching past its loadable segment", [](Image& i) { i.ph[2].p_memsz = 0x200; },
			"dynamic segment 2 (512 bytes at address 4864) lies outside every loadable segment"},
		{"dynamic segment whose file bytes reach past its loadable segment", [](Image& i) { i.ph[2].p_filesz = 0x200; },
			"dynamic segment 2 (512 bytes at address 4864) lies outside every loadable segment"},
		{"dynamic segment moved in memory only", [](Image& i) { i.ph[2].p_vaddr = 0x1340; },
			"dynamic segment 2 (64 bytes at offset 768, address 4928) is not where loadable segment 1 maps it (256 bytes of the file from "
			"offset 768 at address 4864)"},
		{"dynamic segment moved in the file only", [](Image& i) { i.ph[2].p_offset = 0x200; },
			"dynamic segment 2 (64 bytes at offset 512, address 4864) is not where loadable segment 1 maps it (256 bytes of the file from "
			"offset 768 at address 4864)"},
		{"dynamic segment in the zero-filled part", [](Image& i) { i.ph[2].p_offset = 0x3e0; i.ph[2].p_vaddr = 0x13e0; },
			"dynamic segment 2 (64 bytes at offset 992, address 5088) is not where loadable segment 1 maps it (256 bytes of the file from "
			"offset 768 at address 4864)"},
		{"read-only-after-relocation range past its segment",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_GNU_RELRO, 0x300, 0x1300, 0x100, 0x200, 1)); },
			"read-only-after-relocation segment 4 (512 bytes at address 4864) lies outside every loadable segment"},
		{"unwind table outside", [](Image& i) { i.ph[3].p_vaddr = 0x800; },
			"unwind table segment 3 (64 bytes at address 2048) lies outside every loadable segment"},
		{"note moved in memory only", [](Image& i) { i.ph.push_back(Image::Segment(PT_NOTE, 0x100, 0x140, 0x20, 0x20, 4)); },
			"note segment 4 (32 bytes at offset 256, address 320) is not where loadable segment 0 maps it (768 bytes of the file from offset "
			"0 at address 0)"},
		{"properties outside", [](Image& i) { i.ph.push_back(Image::Segment(PT_GNU_PROPERTY, 0x100, 0x5000, 0x20, 0x20, 8)); },
			"property segment 4 (32 bytes at address 20480) lies outside every loadable segment"},
		{"thread-local image outside", [](Image& i) { i.ph.push_back(Image::Segment(PT_TLS, 0x3e0, 0x3e0, 0x20, 0x40, 8)); },
			"thread-local segment 4 (32 bytes at address 992) lies outside every loadable segment"},
		{"thread-local image larger than its block", [](Image& i) { i.ph.push_back(Image::Segment(PT_TLS, 0x340, 0x1340, 0x40, 0x20, 8)); },
			"thread-local segment 4 holds more bytes in the file (64) than in memory (32)"},
		// Memory the system loader zero-fills is writable: in a segment that is not, it is file
		// bytes a damaged size cut off.
		{"read-only segment with memory beyond its file bytes", [](Image& i) { i.ph[1].p_flags = PF_R; },
			"loadable segment 1 is not writable and holds fewer bytes in the file (256) than in memory (384)"},
		{"executable segment cut short by one byte", [](Image& i) { i.ph[0].p_filesz = 0x2ff; },
			"loadable segment 0 is not writable and holds fewer bytes in the file (767) than in memory (768)"},
		{"executable segment grown in memory by one byte", [](Image& i) { i.ph[0].p_memsz = 0x301; },
			"loadable segment 0 is not writable and holds fewer bytes in the file (768) than in memory (769)"},
		// The unwinder finds a module's unwind table only through its segment.
		{"no unwind table", [](Image& i) { i.ph.pop_back(); }, "no unwind table segment"},
		{"unwind table of another type", [](Image& i) { i.ph[3].p_type ^= 1; }, "no unwind table segment"},
		// The program header segment names the table at e_phoff, where a loadable segment maps it.
		{"program header segment off by one byte in the file",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x41, 0x41, 5 * sizeof(Phdr), 5 * sizeof(Phdr), 8)); },
			"program header segment 4 (280 bytes at offset 65, 280 in memory) is not the program header table (280 bytes at offset 64)"},
		{"program header segment one byte short",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x40, 0x40, 5 * sizeof(Phdr) - 1, 5 * sizeof(Phdr) - 1, 8)); },
			"program header segment 4 (279 bytes at offset 64, 279 in memory) is not the program header table (280 bytes at offset 64)"},
		{"program header segment one byte longer in memory",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x40, 0x40, 5 * sizeof(Phdr), 5 * sizeof(Phdr) + 1, 8)); },
			"program header segment 4 (280 bytes at offset 64, 281 in memory) is not the program header table (280 bytes at offset 64)"},
		{"program header segment naming the notes",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x238, 0x238, 0x24, 0x24, 4)); },
			"program header segment 4 (36 bytes at offset 568, 36 in memory) is not the program header table (280 bytes at offset 64)"},
		{"program header segment outside every loadable segment",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x40, 0x2040, 5 * sizeof(Phdr), 5 * sizeof(Phdr), 8)); },
			"program header segment 4 (280 bytes at address 8256) lies outside every loadable segment"},
		{"program header segment moved in memory only",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x40, 0x48, 5 * sizeof(Phdr), 5 * sizeof(Phdr), 8)); },
			"program header segment 4 (280 bytes at offset 64, address 72) is not where loadable segment 0 maps it (768 bytes of the file "
			"from offset 0 at address 0)"},
		// The sections.
		{"section header size", [](Image& i) { i.eh.e_shentsize = 40; }, "section header entries of 40 bytes; expected 64"},
		{"section headers past the end", [](Image& i) { i.size = 0x500; },
			"the section header table (5 entries at offset 1024) runs past the end of the file (1280 bytes)"},
		{"section count but no table", [](Image& i) { i.eh.e_shoff = 0; },
			"5 section headers but no section header table"},
		{"section content past the end", [](Image& i) { i.sh[4].sh_offset = 0x530; },
			"section 4 (32 bytes at offset 1328) runs past the end of the file (1344 bytes)"},
		{"section size wraps around", [](Image& i) { i.sh[1].sh_size = UINT64_MAX; },
			"section 1 (18446744073709551615 bytes at offset 256) runs past the end of the file (1344 bytes)"},
		{"extended section count past the end", [](Image& i) { i.sh[0].sh_size = 6; i.shnum = 0; },
			"the section header table (6 entries at offset 1024) runs past the end of the file (1344 bytes)"},
		{"extended section count beyond any file", [](Image& i) { i.sh[0].sh_size = UINT64_MAX / 32; i.shnum = 0; },
			"the section header table (576460752303423487 entries at offset 1024) runs past the end of the file (1344 bytes)"},
		{"extended section count whose table size wraps around to zero", [](Image& i) { i.sh[0].sh_size = uint64_t(1) << 58; i.shnum = 0; },
			"the section header table (288230376151711744 entries at offset 1024) runs past the end of the file (1344 bytes)"},
		{"first section header past the end", [](Image& i) { i.eh.e_shoff = 0x520; i.shnum = 0; },
			"the first section header (64 bytes at offset 1312) runs past the end of the file (1344 bytes)"},
		// What the system loader takes: memory-only sections and segments hold no file bytes, and
		// a module may come without section headers.
		{"memory-only section beyond the file", [](Image& i) { i.sh[3].sh_offset = 0x10000; }, ""},
		{"memory-only segment", [](Image& i) { i.ph.push_back(Image::Segment(PT_GNU_STACK, 0, 0, 0, 0, 16)); }, ""},
		{"no section headers", [](Image& i) { i.eh.e_shoff = 0; i.sh.clear(); i.size = 0x400; }, ""},
		{"extended section count", [](Image& i) { i.sh[0].sh_size = 5; i.shnum = 0; }, ""},
		{"extended section count in a null section with an offset of its own",
			[](Image& i) { i.sh[0].sh_offset = 0x10000; i.sh[0].sh_size = 5; i.shnum = 0; }, ""},
		{"empty section at the very end of the file", [](Image& i) { i.sh[4].sh_offset = 0x540; i.sh[4].sh_size = 0; }, ""},
		{"loadable segments that touch", [](Image& i) { i.ph[0].p_flags |= PF_W; i.ph[0].p_memsz = 0x1300; }, ""},
		{"thread-local image as large as its block",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_TLS, 0x340, 0x1340, 0x20, 0x20, 8)); }, ""},
		{"read-only-after-relocation range over the zero-filled part",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_GNU_RELRO, 0x300, 0x1300, 0x100, 0x180, 1)); }, ""},
		{"memory-only range at the end of a loadable segment",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_GNU_RELRO, 0, 0x1400, 0, 0x80, 1)); }, ""},
		{"program header segment naming the table where it is mapped",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_PHDR, 0x40, 0x40, 5 * sizeof(Phdr), 5 * sizeof(Phdr), 8)); }, ""},
		{"program header segment first, as in an executable",
			[](Image& i) { i.ph.insert(i.ph.begin(), Image::Segment(PT_PHDR, 0x40, 0x40, 5 * sizeof(Phdr), 5 * sizeof(Phdr), 8)); }, ""},
		// Each thread's block beyond the image is its own, not part of the mapping.
		{"thread-local block past its loadable segment",
			[](Image& i) { i.ph.push_back(Image::Segment(PT_TLS, 0x3e0, 0x13e0, 0x20, 0x400, 8)); }, ""},
	};
	for (const Case& c : cases)
	{
		// Names the failing row in the test output, since all rows share one loop.
		SCOPED_TRACE(c.name);
		// A fresh image per row keeps each damage alone.
		Image image;
		c.damage(image);
		const std::string error = Check(image.Bytes());
		const std::string prefixMark = "; this host is ";
		// A message ending in the prefix mark is followed by the host's own machine, which differs
		// by platform, so only the start is compared; rfind at position 0 returns 0 exactly when
		// error begins with the message.
		if (c.message.size() >= prefixMark.size() && c.message.compare(c.message.size() - prefixMark.size(), prefixMark.size(), prefixMark) == 0)
			EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
		else
			EXPECT_EQ(error, c.message);
		// Every message, the empty one included, must fit on one line.
		EXPECT_EQ(error.find('\n'), std::string::npos);
	}
}

// Wherever the file ends early, the check refuses it: the section header table at the end is the
// last thing a linker writes.
TEST(ElfCheck, EveryCutOfTheImageIsRefused)
{
	const std::vector<uint8_t> bytes = Image().Bytes();
	// Every length from 0 to 1343 is tried. The section header table runs to the last byte, so
	// each length cuts at least one header and none can pass.
	for (size_t n = 0; n < bytes.size(); ++n)
	{
		const std::string error = host::CheckElfImage(bytes.data(), n).message();
		ASSERT_NE(error, "") << n << " bytes";
		ASSERT_EQ(error.find('\n'), std::string::npos) << error;
	}
	// An empty file has its own wording; lengths short of the 64-byte header report their byte
	// count, whether they stop inside the magic number (3) or well past it (40).
	EXPECT_EQ(host::CheckElfImage(bytes.data(), 0).message(), "the file is empty");
	EXPECT_EQ(host::CheckElfImage(bytes.data(), 3).message(), "cut short inside its ELF header (3 bytes)");
	EXPECT_EQ(host::CheckElfImage(bytes.data(), 40).message(), "cut short inside its ELF header (40 bytes)");
	EXPECT_EQ(host::CheckElfImage(bytes.data(), sizeof(Ehdr) - 1).message(),
		"cut short inside its ELF header (" + std::to_string(sizeof(Ehdr) - 1) + " bytes)");
}

// A file that shrinks while it is checked cannot be read where its size said it could.
TEST(ElfCheck, AReadThatFailsIsAnError)
{
	const std::vector<uint8_t> bytes = Image().Bytes();
	struct Case
	{
		uint64_t readable; // bytes the reader still delivers
		const char* error;
	};
	const Case cases[] = {
		{0, "cannot read the ELF header"},
		{sizeof(Ehdr), "cannot read the program headers"},
		{0x400, "cannot read the section headers"},
	};
	for (const Case& c : cases)
	{
		// CheckElf takes the claimed size and a reader (offset, destination, byte count) that
		// returns false on failure. The size is the full 1344, so every range check passes and
		// only the read fails: readable 0 fails the first read, sizeof(Ehdr) lets the header
		// through but not the table at 64, and 0x400 stops at the section headers.
		const std::string error = host::CheckElf(bytes.size(), [&](uint64_t offset, void* out, size_t size) {
			if (offset + size > c.readable)
				return false;
			std::memcpy(out, bytes.data() + offset, size);
			return true;
		}).message();
		EXPECT_EQ(error, c.error) << c.readable;
	}
}

// A sparse file can claim billions of section headers that take no room on disk: the check answers
// from the count, without reading them all.
TEST(ElfCheck, AnExtendedSectionCountIsBoundedBeforeItIsRead)
{
	// 64 GiB; (64 GiB − 0x400) / 64 = 1073741808 headers would fill the file from 0x400 to its
	// end.
	constexpr uint64_t kSparseSize = uint64_t(64) << 30;
	struct Case
	{
		uint64_t count;
		std::string error;
	};
	// 65536 is accepted and 65537 refused, so the limit of 65536 is inclusive.
	const Case cases[] = {
		{(kSparseSize - 0x400) / sizeof(Shdr), "an extended section count of 1073741808; this host reads at most 65536 section headers"},
		{(uint64_t(1) << 16) + 1, "an extended section count of 65537; this host reads at most 65536 section headers"},
		{uint64_t(1) << 16, ""},
	};
	for (const Case& c : cases)
	{
		Image image;
		image.sh[0].sh_size = c.count;
		// The null section's sh_size holds the count, and e_shnum 0 tells the check to look there.
		image.shnum = 0;
		const std::vector<uint8_t> bytes = image.Bytes();
		// The image, then zeros (null sections) to the claimed size, as a sparse file reads.
		size_t reads = 0;
		const std::string error = host::CheckElf(kSparseSize, [&](uint64_t offset, void* out, size_t size) {
			// Reads after the 10000th fail, so a check that fetched each of the 65536 headers of
			// the accepted row with its own read would return an error instead.
			if (++reads > 10000)
				return false;
			// Anything past the image bytes reads as zero, that is, as null section headers.
			std::memset(out, 0, size);
			if (offset < bytes.size())
				std::memcpy(out, bytes.data() + offset, std::min<uint64_t>(size, bytes.size() - offset));
			return true;
		}).message();
		EXPECT_EQ(error, c.error) << c.count;
	}
}

// The files the loader meets: every module this build makes is accepted; what is not a file, or not
// there, is refused without waiting on it.
TEST(ElfCheck, FilesOnDisk)
{
	// Both paths come from the build as macros; every entry in the test module directory must be
	// accepted.
	for (const auto& e : fs::directory_iterator(TARVO_TEST_MODULE_DIR))
		EXPECT_EQ(host::CheckElfFile(e.path().string()).message(), "") << e.path();
	EXPECT_EQ(host::CheckElfFile(TARVO_MODULE_PATH).message(), "");

	// mkdtemp replaces the X's in place and creates a fresh directory for the files below.
	char tmpl[] = "/tmp/tarvo-elf-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const fs::path dir = tmpl;
	// A blocking open of a FIFO for reading waits for a writer, and none comes, so this case would
	// hang unless the check refuses it without such an open.
	ASSERT_EQ(mkfifo((dir / "pipe.xdl64").c_str(), 0600), 0);
	{
		const std::vector<uint8_t> bytes = Image().Bytes();
		// 0x4ff = 1279 bytes, one short of 0x500, which cuts the section header table that runs to
		// 0x540.
		std::ofstream(dir / "image.xdl64", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 0x4ff);
		// 64 GiB that take a few kilobytes on disk, all of them a section header table.
		Image sparse;
		sparse.shnum = 0;
		// The same count as in AnExtendedSectionCountIsBoundedBeforeItIsRead: headers from 0x400
		// to the end of 64 GiB.
		sparse.sh[0].sh_size = ((uint64_t(64) << 30) - 0x400) / sizeof(Shdr);
		const std::vector<uint8_t> head = sparse.Bytes();
		std::ofstream(dir / "sparse.xdl64", std::ios::binary).write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
		// Extends the file to 64 GiB; the added bytes read as zeros, which are null section
		// headers, and take no disk blocks on file systems with holes.
		ASSERT_EQ(truncate((dir / "sparse.xdl64").c_str(), off_t(64) << 30), 0);
	}
	struct Case
	{
		fs::path path;
		std::string error;
	};
	// The directory gets a message of its own, apart from the FIFO's "not a regular file".
	const Case cases[] = {
		{dir / "missing.xdl64", "cannot open: No such file or directory"},
		{dir, "a folder, not a module file"},
		{dir / "pipe.xdl64", "not a regular file"},
		{dir / "image.xdl64", "the section header table (5 entries at offset 1024) runs past the end of the file (1279 bytes)"},
		{dir / "sparse.xdl64", "an extended section count of 1073741808; this host reads at most 65536 section headers"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(host::CheckElfFile(c.path.string()).message(), c.error) << c.path;
	// Removes the directory, the FIFO and the 64 GiB sparse file with it.
	fs::remove_all(dir);
}
} // namespace
