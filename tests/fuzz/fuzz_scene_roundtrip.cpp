// Fuzz target: a scene file opened with the real module (tarvo.xdl64, loaded in-process once), each
// of its parameters that has a custom GUI shown and clicked, then saved and opened again.
//
// What was opened is whole or refused with one line and nothing left behind. What is saved must be
// what is read back: the reopened document writes the very bytes of the saved file, which are the
// bytes of the document before it was saved. A shown GUI must show what its parameter holds.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "loaded_module.h"
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/documents/hyperfile_stream.h"
#include "host/documents/scene_file.h"
#include "host/gui/attribute_view.h"
#include "host/gui/input.h"
#include "host/gui/windows.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"

namespace
{
// At most this many parameters are shown and clicked, so that a scene of many stays quick.
constexpr int kMaxShown = 8;

struct Host : LoadedModule
{
	Host()
	{
		file = (std::filesystem::temp_directory_path() / ("fuzz_scene_roundtrip_" + std::to_string(::getpid()) + ".scn")).string();
		Reset();
		blocks = host::GetAllocatorStats().liveBlocks;
	}

	~Host() { Reset(); }

	void Reset()
	{
		ResetHostState();
		std::error_code ec;
		std::filesystem::remove(file, ec);
	}

	std::string file;
};

void Check(bool ok, const char* what)
{
	if (ok)
		return;
	std::fprintf(stderr, "%s\n", what);
	std::abort();
}

std::vector<uint8_t> Written(BaseDocument* doc)
{
	std::vector<uint8_t> bytes;
	Check(host::WriteScene(doc, bytes).ok(), "an opened scene cannot be written");
	return bytes;
}

std::vector<uint8_t> Record(const GeData& value)
{
	std::vector<uint8_t> record;
	if (value.GetType() >= DA_CUSTOMDATATYPE_FIRST)
		Check(host::WriteCustomRecord(value, record).ok(), "a value cannot be written");
	return record;
}

// Shows each parameter of each tag that has a custom GUI and clicks into it at places taken from
// the file's bytes; the GUI must show what the parameter holds before and after.
void ShowAndClick(const uint8_t* data, size_t size)
{
	int shown = 0;
	size_t at = 0;
	auto next = [&]() -> int { return size ? data[at++ % size] : 0; };
	for (BaseObject* op : host::GetObjects(host::GetActiveDocumentNode()))
		for (BaseTag* tag : host::GetTags(op))
		{
			const BaseContainer* params = host::GetTagData(tag);
			for (Int i = 0; params && i < params->GetCount() && shown < kMaxShown; ++i)
			{
				const Int32 id = params->GetIndexId(i);
				if (host::DescribeTagParameter(tag, id).gui == 0 || !host::ShowTagParameter(tag, id).ok())
					continue;
				++shown;
				for (int click = 0; click < 3; ++click)
				{
					const Int32 channel = next() % 8 == 0 ? BFM_INPUT_MOUSERIGHT : BFM_INPUT_MOUSELEFT;
					const int x = next() * 2;
					(void)host::Click(x, next() % 50, channel, false);
				}
				TriState<GeData> value;
				if (host::AttributeViewValue(&value) && host::IsLiveNode(tag))
					Check(Record(value.GetValue()) == Record(host::GetTagData(tag)->GetData(id)), "the GUI does not show what its parameter holds");
				params = host::GetTagData(tag); // a click may have changed the container
			}
		}
	host::CloseAttributeView();
}

Host& State()
{
	static Host state; // for the whole process: the module stays loaded until exit
	return state;
}
} // namespace

// The module is loaded before the first input: its load runs a trial child that leaves through
// exit(), which libFuzzer would take for the fuzz target's own exit inside an input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	State();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	Host* h = &State();
	std::string err;
	BaseDocument* doc = host::ReadScene(data, size, "fuzz", err);
	if (!doc)
	{
		Check(!err.empty() && err.find('\n') == std::string::npos, "a refusal is not one line");
		Check(host::LiveTagCount() == 0 && host::GetAllocatorStats().liveBlocks == h->blocks, "a refused scene left something behind");
		return 0;
	}
	host::SetActiveDocument(doc);
	ShowAndClick(data, size);

	const std::vector<uint8_t> before = Written(host::GetActiveDocumentNode());
	Check(host::SaveSceneFile(host::GetActiveDocumentNode(), h->file).ok(), "an opened scene cannot be saved");
	std::ifstream in(h->file, std::ios::binary);
	const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	Check(saved == before, "the saved file is not the document");
	Check(host::OpenSceneFile(h->file).ok(), "a saved scene does not open");
	Check(Written(host::GetActiveDocumentNode()) == saved, "what was read back is not what was saved");
	ShowAndClick(data, size);

	Check(host::CountCriticalLines() == 0, "a critical console line");
	h->Reset();
	Check(host::LiveTagCount() == 0 && host::GetAllocatorStats().liveBlocks == h->blocks, "the session left something behind");
	return 0;
}
