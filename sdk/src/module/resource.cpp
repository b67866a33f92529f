/*
 * Loads the module's resources, found by its file name, through the host's resource service into
 * the shared g_resource; strings and bitmaps come from that handle, so Init must succeed first,
 * and each lookup answers empty without a handle or service.
 */
#include "sdk/entry.h"
#include "sdk/host_table.h"
#include "sdk/resource.h"

GeResource g_resource;

Bool GeResource::Init()
{
	const HostTable* host = sdk::Host();
	if (!host || !host->resources)
		return false;
	// Any earlier handle is freed first, so a second Init holds only one load.
	Free();
	_handle = host->resources->Load(sdk::ModuleFileName());
	return _handle != nullptr;
}

void GeResource::Free()
{
	const HostTable* host = sdk::Host();
	if (_handle && host && host->resources)
		host->resources->Free(_handle);
	_handle = nullptr;
}

String GeResource::LoadString(Int32 id) const
{
	String s;
	const HostTable* host = sdk::Host();
	if (_handle && host && host->resources)
		host->resources->GetString(_handle, id, s);
	return s;
}

String GeLoadString(Int32 id) { return g_resource.LoadString(id); }

AutoBitmap::AutoBitmap(const String& fileName, Float pixelRatio)
{
	const HostTable* host = sdk::Host();
	if (g_resource.GetHandle() && host && host->resources)
		_bmp = host->resources->LoadBitmap(g_resource.GetHandle(), fileName.GetCString(), pixelRatio);
}

AutoBitmap::~AutoBitmap()
{
	const HostTable* host = sdk::Host();
	if (_bmp && host && host->resources)
		host->resources->FreeBitmap(_bmp);
}
