// Fuzz target: the TIFF reader behind module icons.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "host/core/host.h"
#include "host/resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string error;
	BaseBitmap* bmp = host::DecodeTiff(data, size, 1.0, error);
	if (!bmp)
	{
		// A refusal must always say why; an empty error with no bitmap aborts.
		if (error.empty())
			std::abort();
		return 0;
	}
	// An accepted bitmap must be 1 to 1024 pixels on each side, with four bytes per pixel: 2 x 3
	// pixels needs exactly 24 bytes.
	if (bmp->width < 1 || bmp->height < 1 || bmp->width > 1024 || bmp->height > 1024 ||
		bmp->rgba.size() != static_cast<size_t>(bmp->width) * static_cast<size_t>(bmp->height) * 4u)
		std::abort();
	host::GetResourceService().FreeBitmap(bmp);
	return 0;
}
