// Seam: module resources.
#pragma once
#include "sdk/string.h"
#include "sdk/types.h"

class BaseBitmap;

class ResourceService
{
public:
	virtual ~ResourceService() = default;
	// Loads string tables and descriptions from the folder res beside moduleFile. Null on failure;
	// the host logs a one-line error naming the file and line.
	virtual void* Load(const char* moduleFile) = 0;
	virtual void Free(void* handle) = 0;
	virtual Bool GetString(void* handle, Int32 id, String& out) = 0;
	// Loads an icon from the resource folder; null when it cannot be loaded. Resource names never
	// reach outside the resource folder.
	virtual BaseBitmap* LoadBitmap(void* handle, const char* fileName, Float pixelRatio) = 0;
	virtual void FreeBitmap(BaseBitmap* bmp) = 0;
};
