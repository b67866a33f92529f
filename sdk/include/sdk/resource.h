// Module resources: string tables, descriptions and icons in the folder res beside the module file.
#pragma once
#include "sdk/string.h"
#include "sdk/types.h"

class BaseBitmap; // host bitmap (opaque)

class GeResource
{
public:
	// Loads the module's string tables and descriptions from res beside the module file named at
	// start-up. False when they cannot be loaded (the host logs which file and line is broken).
	Bool Init();
	// Releases what Init loaded; strings are then no longer available.
	void Free();
	Bool IsLoaded() const { return _handle != nullptr; }
	void* GetHandle() const { return _handle; }
	String LoadString(Int32 id) const;

private:
	void* _handle = nullptr;
};

// The module's global resource object.
extern GeResource g_resource;

// The string with this id from the module's string tables (empty when unknown or not loaded).
String GeLoadString(Int32 id);

// An icon loaded from the module's resource folder; holds null when the file cannot be loaded.
class AutoBitmap
{
public:
	AutoBitmap(const String& fileName, Float pixelRatio = 1.0);
	~AutoBitmap();
	AutoBitmap(const AutoBitmap&) = delete;
	AutoBitmap& operator=(const AutoBitmap&) = delete;
	operator BaseBitmap*() const { return _bmp; }
	BaseBitmap* GetBitmap() const { return _bmp; }

private:
	BaseBitmap* _bmp = nullptr;
};
