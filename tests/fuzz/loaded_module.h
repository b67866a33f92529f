// The real tarvo.xdl64, loaded once for a whole fuzzing process, for targets that drive the module
// through the host. Each target derives its own state from it.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include "host/console/console_log.h"
#include "host/core/host.h"
#include "host/documents/documents.h"
#include "host/gui/attribute_view.h"
#include "host/gui/windows.h"
#include "host/loader/loader.h"
#include "host/memory/allocator.h"

struct LoadedModule
{
	LoadedModule()
	{
		host::InitHost();
		host::SetConsoleEcho(nullptr);
		const std::string error = host::LoadModule(TARVO_MODULE_PATH).message();
		if (!error.empty())
		{
			std::fprintf(stderr, "%s\n", error.c_str());
			std::abort();
		}
	}

	// At exit, before the host's own statics go: the module is unloaded the regular way, so that
	// what it registered (a tag's icon, say) is released and no leak is reported.
	~LoadedModule()
	{
		ResetHostState();
		(void)host::UnloadModule();
	}

	LoadedModule(const LoadedModule&) = delete;
	LoadedModule& operator=(const LoadedModule&) = delete;

	// Between inputs: no view, no dialog, a new empty document, an empty console.
	static void ResetHostState()
	{
		host::CloseAttributeView();
		host::CloseAllDialogs();
		host::ResetDocuments();
		host::ClearConsole();
	}

	// Live blocks once the module is loaded and the first state is set up: an input leaves no more.
	int64_t blocks = 0;
};
