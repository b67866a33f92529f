// The icon reader: a TIFF image in memory, decoded with libtiff into a host bitmap (RGBA), within
// the host's limits on size and memory.
#include "host/resources/icon_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <tiffio.h>

#include "host/resources/resources.h"

namespace host
{
namespace
{
// An icon is small; a larger image is a mistake (or an attack), and libtiff may not allocate more
// than this for any one buffer while it reads.
constexpr uint32_t kMaxIconSide = 1024;
constexpr tmsize_t kMaxTiffAlloc = 16 << 20;

// Every bitmap made here and not yet freed, oldest first (a module holds few).
std::vector<const BaseBitmap*>& Live()
{
	static std::vector<const BaseBitmap*> live;
	return live;
}

struct MemoryFile
{
	const unsigned char* data;
	toff_t size;
	toff_t pos;
};

tmsize_t MemRead(thandle_t h, void* buf, tmsize_t n)
{
	auto* f = static_cast<MemoryFile*>(h);
	if (n <= 0 || f->pos >= f->size)
		return 0;
	const toff_t count = std::min<toff_t>(static_cast<toff_t>(n), f->size - f->pos);
	std::memcpy(buf, f->data + f->pos, static_cast<size_t>(count));
	f->pos += count;
	return static_cast<tmsize_t>(count);
}

tmsize_t MemWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
	auto* f = static_cast<MemoryFile*>(h);
	toff_t base = 0;
	if (whence == SEEK_CUR)
		base = f->pos;
	else if (whence == SEEK_END)
		base = f->size;
	// toff_t is unsigned; libtiff passes negative offsets as their two's complement.
	const toff_t target = base + off;
	if (target > f->size)
		return static_cast<toff_t>(-1);
	f->pos = target;
	return target;
}

int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

int KeepFirstError(TIFF*, void* user, const char* module, const char* fmt, va_list ap)
{
	auto* message = static_cast<std::string*>(user);
	if (message->empty())
	{
		char buf[256];
		std::vsnprintf(buf, sizeof(buf), fmt, ap);
		*message = std::string(module ? module : "tiff") + ": " + buf;
		std::replace(message->begin(), message->end(), '\n', ' ');
	}
	return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void SilenceGlobalTiffHandlers()
{
	// Messages that libtiff raises without a TIFF handle go to these; the host reports its own.
	static std::once_flag once;
	std::call_once(once, [] {
		TIFFSetErrorHandler(nullptr);
		TIFFSetWarningHandler(nullptr);
	});
}
} // namespace

namespace resource_detail
{
void FreeOwnBitmap(BaseBitmap* bmp)
{
	std::vector<const BaseBitmap*>& live = Live();
	const auto it = std::find(live.begin(), live.end(), bmp);
	if (!bmp || it == live.end())
		return;
	live.erase(it);
	delete bmp;
}
} // namespace resource_detail

BaseBitmap* DecodeTiff(const void* data, size_t size, Float pixelRatio, std::string& error)
{
	SilenceGlobalTiffHandlers();
	error.clear();
	if (!data || size == 0)
	{
		error = "empty file";
		return nullptr;
	}
	MemoryFile file{static_cast<const unsigned char*>(data), static_cast<toff_t>(size), 0};
	std::string tiffError;
	std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> opts(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
	if (!opts)
	{
		error = "out of memory";
		return nullptr;
	}
	TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxTiffAlloc);
	TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), &KeepFirstError, &tiffError);
	TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), &IgnoreWarning, nullptr);
	// "m": never map the file (it is already in memory and the map procs refuse anyway).
	std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
		TIFFClientOpenExt("icon", "rm", &file, &MemRead, &MemWrite, &MemSeek, &MemClose, &MemSize, &MemMap, &MemUnmap, opts.get()),
		&TIFFClose);
	if (!tif)
	{
		error = tiffError.empty() ? "not a TIFF image" : tiffError;
		return nullptr;
	}
	uint32_t w = 0, h = 0;
	if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
	{
		error = "image has no size";
		return nullptr;
	}
	if (w > kMaxIconSide || h > kMaxIconSide)
	{
		error = "image of " + std::to_string(w) + " x " + std::to_string(h) + " is larger than " +
			std::to_string(kMaxIconSide) + " x " + std::to_string(kMaxIconSide);
		return nullptr;
	}
	char why[1024] = {};
	if (!TIFFRGBAImageOK(tif.get(), why))
	{
		error = std::string("unsupported image: ") + why;
		return nullptr;
	}
	std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
	if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
	{
		error = tiffError.empty() ? "cannot read the image" : tiffError;
		return nullptr;
	}
	auto bmp = std::make_unique<BaseBitmap>();
	bmp->width = static_cast<Int32>(w);
	bmp->height = static_cast<Int32>(h);
	bmp->pixelRatio = pixelRatio;
	bmp->rgba.resize(raster.size() * 4);
	for (size_t i = 0; i < raster.size(); ++i)
	{
		bmp->rgba[i * 4 + 0] = static_cast<uint8_t>(TIFFGetR(raster[i]));
		bmp->rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
		bmp->rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
		bmp->rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
	}
	Live().push_back(bmp.get());
	return bmp.release();
}

BaseBitmap* CopyBitmap(const BaseBitmap* bmp)
{
	if (!bmp)
		return nullptr;
	auto* copy = new BaseBitmap(*bmp);
	Live().push_back(copy);
	return copy;
}

int64_t LiveBitmapCount() { return static_cast<int64_t>(Live().size()); }

std::vector<const BaseBitmap*> LiveBitmaps() { return Live(); }
} // namespace host
