// What the unit tests' own code and the host ask of operator new, where no host allocator count can
// see it (a std::string, a std::vector): the requests of this thread whose size lies in a range,
// counted while a watch lives. So a test can show that something was never copied.
//
// The unit-test binary replaces the plain operator new and delete with ones that note the request
// and hand it on to the next definition (the address sanitizer's shared runtime in the gcc build),
// so memory, leak reports and mismatch checks stay as they were. Two builds differ: clang links the
// address sanitizer's definitions into the executable, where these replace them, so there requests
// go on to the C++ library's (malloc and free, which the sanitizer still watches, but a block from
// malloc given to delete is no longer reported); the thread sanitizer's runtime defines them too
// firmly to be replaced, and there is no watch (Available() is false).
#pragma once
#include <cstddef>
#include <cstdint>

namespace testsupport
{
class NewRequestWatch
{
public:
	// Counts this thread's requests of min to max bytes. Watches do not nest.
	NewRequestWatch(size_t min, size_t max);
	~NewRequestWatch();
	NewRequestWatch(const NewRequestWatch&) = delete;
	NewRequestWatch& operator=(const NewRequestWatch&) = delete;

	static bool Available();
	int64_t Count() const { return _count; }
	// Called by operator new.
	void Note(size_t size)
	{
		if (size >= _min && size <= _max)
			++_count;
	}

private:
	size_t _min;
	size_t _max;
	int64_t _count = 0;
};
} // namespace testsupport
