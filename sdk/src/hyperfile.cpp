// A scene-file stream is a host object; every read and write goes to the host's stream.
#include "sdk/host_table.h"
#include "sdk/hyperfile.h"

namespace
{
HyperFileService* Streams()
{
	// Null when no host is bound or it offers no stream service; every method below checks this
	// first.
	const HostTable* host = sdk::Host();
	return host ? host->hyperfiles : nullptr;
}
} // namespace

Bool HyperFile::WriteInt32(Int32 v)
{
	HyperFileService* s = Streams();
	// Each write answers false without a bound host or stream service, otherwise the host stream's
	// own answer.
	return s && s->WriteInt32(this, v);
}

Bool HyperFile::WriteInt64(Int64 v)
{
	HyperFileService* s = Streams();
	return s && s->WriteInt64(this, v);
}

Bool HyperFile::WriteFloat64(Float64 v)
{
	HyperFileService* s = Streams();
	return s && s->WriteFloat64(this, v);
}

Bool HyperFile::WriteVector(const Vector& v)
{
	HyperFileService* s = Streams();
	return s && s->WriteVector(this, v);
}

Bool HyperFile::ReadInt32(Int32* v)
{
	HyperFileService* s = Streams();
	// Reads also refuse a null destination before reaching the host, so the host never writes
	// through a null pointer.
	return v && s && s->ReadInt32(this, v);
}

Bool HyperFile::ReadInt64(Int64* v)
{
	HyperFileService* s = Streams();
	return v && s && s->ReadInt64(this, v);
}

Bool HyperFile::ReadFloat64(Float64* v)
{
	HyperFileService* s = Streams();
	return v && s && s->ReadFloat64(this, v);
}

Bool HyperFile::ReadVector(Vector* v)
{
	HyperFileService* s = Streams();
	return v && s && s->ReadVector(this, v);
}
