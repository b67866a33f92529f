// Fuzz target: the scene-file reader. Any input must give an error or a whole document, never a
// crash, a hang or a block left behind; a document that loads must save and read back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "host/memory/allocator.h"
#include "host/documents/documents.h"
#include "host/documents/scene_file.h"
// The in-process test plug-ins (their data types and tag), so that stored values can be read.
#include "../unit/test_plugins.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static const bool registered = testplugins::RegisterTestPlugins();
	if (!registered)
		std::abort();
	const int64_t live = host::GetAllocatorStats().liveBlocks;
	std::string err;
	if (BaseDocument* doc = host::ReadScene(data, size, "fuzz", err))
	{
		std::vector<uint8_t> bytes;
		if (!host::WriteScene(doc, bytes).ok())
			std::abort();
		BaseDocument* again = host::ReadScene(bytes.data(), bytes.size(), "again", err);
		if (!again)
			std::abort();
		std::vector<uint8_t> bytes2;
		if (!host::WriteScene(again, bytes2).ok() || bytes2 != bytes)
			std::abort();
		host::DestroyDocument(again);
		host::DestroyDocument(doc);
	}
	else if (err.empty() || err.find('\n') != std::string::npos)
		std::abort(); // every refusal says why, on one line
	if (host::GetAllocatorStats().liveBlocks != live)
		std::abort();
	return 0;
}
