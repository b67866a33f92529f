// A module whose start hook misbehaves in the way the environment variable TARVO_TEST_START names,
// as module code that cannot cope with its surroundings does:
//   exit   ends the process with exit code 0;
//   block  waits forever (after writing its process id into the file TARVO_TEST_START_PID names,
//          when that is set);
//   stop   stops the process with SIGSTOP.
// Unset or anything else, the start succeeds.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "sdk/entry.h"

namespace
{
// Written whole under another name first, so that a reader never sees half of it.
void WritePid(const char* path)
{
	const std::string text = std::to_string(getpid()) + "\n";
	const std::string partial = std::string(path) + ".partial";
	const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return;
	const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	close(fd);
	if (written)
		std::rename(partial.c_str(), path);
}
} // namespace

Bool PluginStart()
{
	const char* how = std::getenv("TARVO_TEST_START");
	if (!how)
		return true;
	if (std::strcmp(how, "exit") == 0)
		std::exit(0);
	if (std::strcmp(how, "block") == 0)
	{
		if (const char* pidFile = std::getenv("TARVO_TEST_START_PID"))
			WritePid(pidFile);
		for (;;)
			pause();
	}
	if (std::strcmp(how, "stop") == 0)
		raise(SIGSTOP);
	return true;
}

void PluginEnd() {}

Bool PluginMessage(Int32 id, void* data)
{
	(void)data;
	return id == ENTRY_MESSAGE_SYSTEM_INIT;
}
