// The unit tests' operator new and delete: each notes a request for this thread's watch and hands
// it on to the next definition (the sanitizer's or the C++ library's), found once with RTLD_NEXT.
#include "new_request_watch.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__)
#define TARVO_WATCH_NEW 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARVO_WATCH_NEW 0
#endif
#endif
#ifndef TARVO_WATCH_NEW
#define TARVO_WATCH_NEW 1
#endif

namespace testsupport
{
namespace
{
thread_local NewRequestWatch* t_watch = nullptr;
} // namespace

NewRequestWatch::NewRequestWatch(size_t min, size_t max) : _min(min), _max(max)
{
	if (!t_watch)
		t_watch = this;
}

NewRequestWatch::~NewRequestWatch()
{
	if (t_watch == this)
		t_watch = nullptr;
}

bool NewRequestWatch::Available() { return TARVO_WATCH_NEW != 0; }
} // namespace testsupport

#if TARVO_WATCH_NEW
namespace
{
// The definitions these replace. All three come from the same library, so a block always goes back
// to the allocator it came from.
struct NextOperators
{
	void* (*allocate)(std::size_t);
	void (*release)(void*);
	void (*releaseSized)(void*, std::size_t);
};

const NextOperators& Next()
{
	static const NextOperators next = [] {
		NextOperators n{reinterpret_cast<void* (*)(std::size_t)>(::dlsym(RTLD_NEXT, "_Znwm")),
			reinterpret_cast<void (*)(void*)>(::dlsym(RTLD_NEXT, "_ZdlPv")),
			reinterpret_cast<void (*)(void*, std::size_t)>(::dlsym(RTLD_NEXT, "_ZdlPvm"))};
		if (!n.allocate || !n.release || !n.releaseSized)
			std::abort();
		return n;
	}();
	return next;
}
} // namespace

void* operator new(std::size_t size)
{
	if (testsupport::NewRequestWatch* watch = testsupport::t_watch)
		watch->Note(size);
	return Next().allocate(size);
}

void operator delete(void* p) noexcept { Next().release(p); }
void operator delete(void* p, std::size_t size) noexcept { Next().releaseSized(p, size); }
#endif
